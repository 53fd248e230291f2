#!/usr/bin/env bash
# Builds the module and the creator, makes a self-extractor from the built-in
# sample (demo/) and runs it in a fresh folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-machine.sh
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release -DKAV_TESTS=OFF >/dev/null
cmake --build build/native -j"$(nproc)" --target kavsfx kavpack
out=$(mktemp -d /tmp/kavsfx-demo.XXXXXX)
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
