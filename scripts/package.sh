#!/usr/bin/env bash
# Builds the Debian package of the whole set: kavpack, its manual page and
# completion, the script documentation, and the POSIX and both Windows
# modules, gathered from their build folders. Prints the package's path.
# Usage: scripts/package.sh [NATIVE-BUILD [WIN32-BUILD WIN64-BUILD]]
#   defaults: build/native build/win-i686 build/win-x86_64 (all built before)
set -euo pipefail
cd "$(dirname "$0")/.."
native=${1:-build/native}
win32=${2:-build/win-i686}
win64=${3:-build/win-x86_64}
for module in "$win32/src/kavsfx.exe" "$win64/src/kavsfx.exe"; do
  [ -f "$module" ] || { echo "package: $module is not built" >&2; exit 1; }
done
cmake -S . -B "$native" -DKAV_WIN32_BUILD="$(realpath "$win32")" -DKAV_WIN64_BUILD="$(realpath "$win64")" >/dev/null
cmake --build "$native" -j"$(nproc)" >/dev/null
rm -f "$native"/kavsfx_*.deb
(cd "$native" && cpack -G DEB >/dev/null)
# The build folder forgets them again: its own install and tests take the
# sibling Windows builds when they are there, and need none.
cmake -S . -B "$native" -UKAV_WIN32_BUILD -UKAV_WIN64_BUILD >/dev/null
ls "$native"/kavsfx_*.deb
