#!/usr/bin/env bash
# An archive whose PPMd model needs more memory than the process may have:
# the module stops with "Not enough memory" and code 8, and the file it was
# about to write is not left behind, half written or empty.
source "$(dirname "$0")/lib.bash"
# The sanitizers reserve far more address space than the limit below.
if grep -q AddressSanitizer "$KAVSFX"; then
  echo "skipped: sanitizer build"
  exit 0
fi
mkdir -p "$WORK/in" "$WORK/out"
for i in $(seq 1 2000); do echo "line $i of a text that the model packs well"; done > "$WORK/in/b.txt"
make_sfx "$WORK/setup" --ppmd=8:256 -- b.txt
# A 256 MB model cannot be had within 160 MB of address space.
set +e
(cd "$WORK/out" && ulimit -v 160000 && "$WORK/setup" -s) > "$WORK/log" 2>&1
code=$?
set -e
expect_eq "$code" 8 "exit code"
grep -qF "Not enough memory" "$WORK/log" || { cat "$WORK/log" >&2; fail "no \"Not enough memory\" message"; }
[ ! -e "$WORK/out/b.txt" ] || fail "partial output left: b.txt"
echo ok
