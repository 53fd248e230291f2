#!/usr/bin/env bash
# End-to-end extraction: a self-extractor of a tree of many files and folders
# (a copy of /usr/include) extracted silently into a fresh folder, beside
# `tar -xzf` of the same tree, on the same disk, in the same run.
#   bench/extract.sh KAVSFX KAVPACK [LEVEL]
set -euo pipefail
kavsfx=$(readlink -f "$1")
kavpack=$(readlink -f "$2")
level=${3:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/kav-bench-extract.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r /usr/include "$work/tree"
# Archives hold files and folders; links are left out of both sides.
find "$work/tree" -type l -delete
files=$(find "$work/tree" -type f | wc -l)
bytes=$(du -sb "$work/tree" | cut -f1)
"$kavpack" create -m"$level" --sfx "$kavsfx" -o "$work/setup" -C "$work" tree >/dev/null
tar -C "$work" -czf "$work/tree.tar.gz" tree

best() {  # best of 3 wall-clock seconds of a command run in a fresh folder
  local best=999999 start end t
  for _ in 1 2 3; do
    rm -rf "$work/out"; mkdir "$work/out"; sync
    start=$(date +%s.%N)
    (cd "$work/out" && "$@" >/dev/null)
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  echo "$best"
}
ours=$(best "$work/setup" -s)
diff -r "$work/tree" "$work/out/tree" >/dev/null || { echo "extracted tree differs" >&2; exit 1; }
theirs=$(best tar -xzf "$work/tree.tar.gz")
printf 'extract: %d files, %d MB; self-extractor -m%s %.3f s (%d bytes), tar -xzf %.3f s (%d bytes), ratio %.2f\n' \
  "$files" $((bytes / 1048576)) "$level" "$ours" "$(stat -c %s "$work/setup")" "$theirs" \
  "$(stat -c %s "$work/tree.tar.gz")" "$(echo "$ours / $theirs" | bc -l)"
