#!/usr/bin/env bash
# Data filters through the real tools: executables and bitmaps found by their
# headers, and a filter named with --filter, in plain and solid archives; the
# self-extractor must give every file back unchanged.
# Usage: filters.sh KAVSFX KAVPACK
set -eu
KAVSFX=$(realpath "$1")
KAVPACK=$(realpath "$2")
work=$(mktemp -d /tmp/kav-filters.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/in/files"
cp "$KAVPACK" "$work/in/files/tool.bin"  # an ELF executable: the x86 filter
# A 24-bit bitmap of 96 x 64 pixels (rows of 288 bytes): the RGB filter.
{
  printf 'BM\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x60\0\0\0\x40\0\0\0\x01\0\x18\0\0\0\0\0'
  head -c 20 /dev/zero
  perl -e 'for $y (0..63) { for $x (0..95) { print pack("C3", $x * 2 % 256, $y * 3, ($x + $y) % 256) } }'
} > "$work/in/files/picture.bmp"
seq 1 40000 > "$work/in/files/numbers.txt"

run_case() {
  local name=$1; shift
  "$KAVPACK" create "$@" --sfx "$KAVSFX" -o "$work/$name" -C "$work/in" files >/dev/null ||
    fail "$name: kavpack failed"
  mkdir "$work/run-$name"
  local status=0
  (cd "$work/run-$name" && timeout 60 "$work/$name" -s </dev/null >"$work/$name.log" 2>&1) || status=$?
  [ "$status" -eq 0 ] || { cat "$work/$name.log"; fail "$name: the self-extractor ended with $status"; }
  local got
  got=$(find "$work/run-$name" -name files -type d | head -n 1)
  [ -n "$got" ] || fail "$name: nothing extracted"
  diff -r "$got" "$work/in/files" || fail "$name: extracted files differ"
}

run_case detected -m3
run_case solid -m3 --solid
run_case delta -m3 --filter delta:4
echo "filters: passed"
