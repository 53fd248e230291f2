#!/usr/bin/env bash
# End-to-end extraction: a self-extractor of a tree of many files and folders
# (a copy of /usr/include) extracted silently into a fresh folder, beside
# `tar -xzf` of the same tree, on the same disk, in the same run.
#   bench/extract.sh KAVSFX KAVPACK [LEVEL]
# Environment: RUNS (default 3) runs per side, best taken; SYSCALLS=1 also
# counts the system calls of one run per side (needs strace).
# Wall time is what the goal is about; user and system time are shown too, as
# the machine may be shared (the best of each is taken separately).
set -euo pipefail
kavsfx=$(readlink -f "$1")
kavpack=$(readlink -f "$2")
level=${3:-3}
runs=${RUNS:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/kav-bench-extract.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r /usr/include "$work/tree"
# Archives hold files and folders; links are left out of both sides.
find "$work/tree" -type l -delete
files=$(find "$work/tree" -type f | wc -l)
folders=$(find "$work/tree" -type d | wc -l)
bytes=$(du -sb "$work/tree" | cut -f1)
"$kavpack" create -m"$level" --sfx "$kavsfx" -o "$work/setup" -C "$work" tree >/dev/null
tar -C "$work" -czf "$work/tree.tar.gz" tree

# Prints "wall user system" in seconds, the best of each over the runs of a
# command run in a fresh folder.
best() {
  local bw=999999 bu=999999 bs=999999 w u s
  for _ in $(seq "$runs"); do
    rm -rf "$work/out"; mkdir "$work/out"; sync
    (cd "$work/out" && /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null)
    read -r w u s <"$work/time"
    if (( $(echo "$w < $bw" | bc -l) )); then bw=$w; fi
    if (( $(echo "$u < $bu" | bc -l) )); then bu=$u; fi
    if (( $(echo "$s < $bs" | bc -l) )); then bs=$s; fi
  done
  echo "$bw $bu $bs"
}

# System calls per file of one run (all of the process and its children).
syscalls() {
  rm -rf "$work/out"; mkdir "$work/out"
  (cd "$work/out" && strace -f -c -o "$work/strace" "$@" >/dev/null)
  awk -v n="$files" '$NF == "total" { printf "%.1f", $(NF-2) / n }' "$work/strace"
}

read -r ow ou os < <(best "$work/setup" -s)
diff -r "$work/tree" "$work/out/tree" >/dev/null || { echo "extracted tree differs" >&2; exit 1; }
read -r tw tu ts < <(best tar -xzf "$work/tree.tar.gz")
# The first line keeps the form bench/run reads.
printf 'extract: %d files, %d MB; self-extractor -m%s %.3f s (%d bytes), tar -xzf %.3f s (%d bytes), ratio %.2f\n' \
  "$files" $((bytes / 1048576)) "$level" "$ow" "$(stat -c %s "$work/setup")" "$tw" \
  "$(stat -c %s "$work/tree.tar.gz")" "$(echo "$ow / $tw" | bc -l)"
printf '  %d folders; best of %d runs; user+system: self-extractor %.2f+%.2f s, tar -xzf %.2f+%.2f s\n' \
  "$folders" "$runs" "$ou" "$os" "$tu" "$ts"
if [[ ${SYSCALLS:-0} == 1 ]] && command -v strace >/dev/null; then
  printf '  system calls per file: self-extractor %s, tar -xzf %s\n' \
    "$(syscalls "$work/setup" -s)" "$(syscalls tar -xzf "$work/tree.tar.gz")"
fi
