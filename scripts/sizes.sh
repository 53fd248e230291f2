#!/usr/bin/env bash
# Prints the size of each module flavour (stripped).
cd "$(dirname "$0")/.."
for f in build/native/src/kavsfx build/win-x86_64/src/kavsfx.exe build/win-i686/src/kavsfx.exe; do
  if [ -e "$f" ]; then
    printf '%-36s %8d bytes\n' "$f" "$(stat -c %s "$f")"
  fi
done
