#!/usr/bin/env bash
# Builds the LZ benchmark corpus from files every machine of this kind has:
#   bench/lz_corpus.sh OUT [MiB]      (default 64)
# Three quarters: the start of a name-sorted tar of /usr/include. The rest: a
# name-sorted tar of common shared libraries from /usr/lib/x86_64-linux-gnu
# (those present; symlinks followed). The result is cut to exactly MiB.
set -euo pipefail
out=${1:?usage: lz_corpus.sh OUT [MiB]}
total=$(( ${2:-64} * 1048576 ))
headers=$(( total * 3 / 4 ))
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tarflags=(--sort=name --owner=0 --group=0 --numeric-owner --mtime=@0)
tar "${tarflags[@]}" -C /usr -cf - include | head -c "$headers" > "$tmp/headers" || true
libdir=/usr/lib/x86_64-linux-gnu
libs=()
for l in libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 libz.so.1 liblzma.so.5 libcrypto.so.3 \
         libssl.so.3 libsqlite3.so.0 libxml2.so.2 libglib-2.0.so.0 libbfd-2.40-system.so \
         libpython3.11.so.1.0; do
  [ -e "$libdir/$l" ] && libs+=("$l")
done
tar "${tarflags[@]}" -h -C "$libdir" -cf - "${libs[@]}" > "$tmp/libs"
cat "$tmp/headers" "$tmp/libs" | head -c "$total" > "$out" || true
echo "corpus: $out, $(stat -c %s "$out") bytes; libraries: ${libs[*]}"
