#!/usr/bin/env bash
# The demo: builds the POSIX module and the creator (build/native, the same
# configuration scripts/test.sh uses, so neither rebuilds the other's work),
# makes a self-extractor of the built-in sample (demo/) and runs it in a
# fresh folder, build/demo/. A fresh machine first installs the packages
# (a few minutes), then builds (about 2 minutes on 2 cores).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-machine.sh
echo "demo: building kavsfx and kavpack in build/native"
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release -DKAV_WERROR=ON -DKAV_TESTS=ON >/dev/null
cmake --build build/native -j"$(nproc)" --target kavsfx kavpack
out=$PWD/build/demo
rm -rf "$out"
mkdir -p "$out"
build/native/pack/kavpack create -m3 --sfx build/native/src/kavsfx --comment demo/comment.txt \
  -o "$out/demo-setup" -C demo sample
echo "Self-extractor: $out/demo-setup"
cd "$out"
if [ -t 0 ] || [ $# -gt 0 ]; then
  ./demo-setup "$@"
else
  # No terminal to answer the prompts: extract silently into the folder.
  ./demo-setup -s
fi
echo "Extracted into $out:"
find "$out" -mindepth 1 -not -name demo-setup | sed "s|^$out/|  |"
