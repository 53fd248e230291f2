#!/usr/bin/env bash
# The demo's self-extractor, made with the very command of scripts/demo.sh,
# run silently: the sample tree must come out unchanged.
# Usage: pack_demo.sh KAVSFX KAVPACK
set -eu
KAVSFX=$(realpath "$1")
KAVPACK=$(realpath "$2")
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/kavpack-demo.XXXXXX)
trap 'rm -rf "$work"' EXIT

cd "$repo"
"$KAVPACK" create -m3 --sfx "$KAVSFX" --comment demo/comment.txt -o "$work/demo-setup" demo/sample
[ -x "$work/demo-setup" ] || { echo "FAIL: the self-extractor is not executable"; exit 1; }
"$KAVPACK" list "$work/demo-setup" >"$work/list.txt"
grep -q 'demo\\sample\\docs\\fox.txt' "$work/list.txt" || { echo "FAIL: list"; cat "$work/list.txt"; exit 1; }

mkdir "$work/run"
cd "$work/run"
status=0
timeout 60 ../demo-setup -s </dev/null >../run.txt 2>&1 || status=$?
[ "$status" -eq 0 ] || { echo "FAIL: the self-extractor ended with $status"; cat ../run.txt; exit 1; }
# Wherever the script's Path put it, the tree must be complete and equal.
readme=$(find . -path '*demo/sample/readme.txt' | head -n 1)
[ -n "$readme" ] || { echo "FAIL: nothing extracted"; find .; exit 1; }
diff -r "$(dirname "$readme")" "$repo/demo/sample" || { echo "FAIL: extracted tree differs"; exit 1; }
echo "pack_demo: passed"
