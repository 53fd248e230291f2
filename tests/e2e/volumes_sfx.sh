#!/usr/bin/env bash
# Self-extracting volume sets made by kavpack --volume-size, run with the real
# module: both namings, the POSIX names without extension, a volume typed in
# at the prompt, and a prompt cancelled in the middle of an entry.
. "$(dirname "$0")/lib.bash"

mkdir -p "$WORK/in/app"
echo "first" > "$WORK/in/app/a.txt"
head -c 600000 /dev/urandom > "$WORK/in/app/big.bin"
seq 1 30000 > "$WORK/in/app/numbers.txt"
echo "last" > "$WORK/in/app/z.txt"

# The first volume holds the module too; leave 40 KB of archive in it.
VOLUME_SIZE=$(( $(stat -c %s "$KAVSFX") + 40000 ))

check_tree() {  # DIR
  for f in a.txt big.bin numbers.txt z.txt; do
    cmp -s "$WORK/in/app/$f" "$1/app/$f" || fail "$1/app/$f differs or is missing"
  done
}

# 1. Every naming; big.bin spans more than three volumes. A silent run with
# no terminal to ask on.
run_set() {  # OUT FIRST SECOND [kavpack options...]
  local out=$1 first=$2 second=$3; shift 3
  rm -rf "$WORK/sets" "$WORK/run"; mkdir -p "$WORK/sets" "$WORK/run"
  make_sfx "$WORK/sets/$out" --volume-size "$VOLUME_SIZE" "$@" -- app
  [ -x "$WORK/sets/$first" ] || fail "$out: no executable first volume $first"
  [ -f "$WORK/sets/$second" ] || fail "$out: no second volume $second"
  [ "$(ls "$WORK/sets" | wc -l)" -ge 4 ] || fail "$out: fewer than four volumes"
  local code=0
  (cd "$WORK/run" && "$WORK/sets/$first" -s </dev/null >"$WORK/log" 2>&1) || code=$?
  expect_eq "$code" 0 "$out $*"
  check_tree "$WORK/run"
}
run_set setup setup.part1 setup.part2 -m3
run_set setup.exe setup.part1.exe setup.part2.kav -m3 --solid
run_set setup setup setup.k00 -m0 --old-naming
run_set setup.exe setup.exe setup.k00 -m3 --old-naming

# 2. The second volume is elsewhere: the prompt shows the expected name, the
# user types where it is, the rest is found beside it.
rm -rf "$WORK/sets" "$WORK/moved" "$WORK/run"; mkdir -p "$WORK/sets" "$WORK/moved" "$WORK/run"
make_sfx "$WORK/sets/setup" --volume-size "$VOLUME_SIZE" -m0 -- app
for v in "$WORK"/sets/setup.part*; do
  [ "$(basename "$v")" = setup.part1 ] || mv "$v" "$WORK/moved/"
done
term_start "$WORK/run" "$WORK/sets/setup.part1" -s
wait_for "$WORK/sets/setup.part2"
send "$WORK/moved/setup.part2" Enter
expect_eq "$(wait_exit)" 0 "volume typed at the prompt"
check_tree "$WORK/run"

# 3. Cancelled while big.bin goes on in the missing volume: the cut-short
# file is deleted and the run ends as cancelled (255), not as damage (3).
rm -rf "$WORK/run"; mkdir -p "$WORK/run"
term_start "$WORK/run" "$WORK/sets/setup.part1" -s
wait_for "$WORK/sets/setup.part2"
send C-d
expect_eq "$(wait_exit)" 255 "cancelled prompt"
[ ! -e "$WORK/run/app/big.bin" ] || fail "the partial file was left behind"
[ "$(cat "$WORK/run/app/a.txt")" = first ] || fail "the entry before the gap is missing"
echo "volumes_sfx: ok"
