#!/usr/bin/env bash
# The Windows module reads volume sets made by kavpack: setup.part1.exe
# followed by setup.part2.kav ..., and setup.exe followed by setup.k00 ...;
# a volume moved elsewhere is typed into the next-volume prompt; Cancel in
# that prompt in the middle of an entry deletes the entry and ends with 3.
. "$(dirname "$0")/gui_lib.bash" "$1"
start_display

mkdir -p "$WORK/in/app"
echo "first" > "$WORK/in/app/a.txt"
head -c 600000 /dev/urandom > "$WORK/in/app/big.bin"
seq 1 30000 > "$WORK/in/app/numbers.txt"
echo "last" > "$WORK/in/app/z.txt"
# The first volume holds the module too; leave 40 KB of archive in it.
VOLUME_SIZE=$(( $(stat -c %s "$KAVSFX") + 40000 ))

tree_extracted() {  # DIR
  local f
  for f in a.txt big.bin numbers.txt z.txt; do
    cmp -s "$WORK/in/app/$f" "$1/app/$f" || return 1
  done
}

# 1. Both namings, silent runs.
mkdir -p "$WORK/new" "$WORK/old"
make_sfx "$WORK/new/setup.exe" --volume-size "$VOLUME_SIZE" -m3 -- app
[ -f "$WORK/new/setup.part1.exe" ] && [ -f "$WORK/new/setup.part3.kav" ] ||
  fail "unexpected volume names: $(ls "$WORK/new" | tr '\n' ' ')"
run_sfx "$WORK/run-new" "$WORK/new/setup.part1.exe" /s
expect_eq "$(wait_exit 90)" 0 "newer naming"
tree_extracted "$WORK/run-new" || fail "newer naming: files differ"

make_sfx "$WORK/old/setup.exe" --volume-size "$VOLUME_SIZE" --old-naming --solid -m3 -- app
[ -f "$WORK/old/setup.k00" ] || fail "no setup.k00: $(ls "$WORK/old" | tr '\n' ' ')"
run_sfx "$WORK/run-old" "$WORK/old/setup.exe" /s
expect_eq "$(wait_exit 90)" 0 "older naming"
tree_extracted "$WORK/run-old" || fail "older naming: files differ"
note "both namings done"

# 2. The volumes after the first were moved: the prompt asks for the second,
# the user types where it is now.
mkdir -p "$WORK/moved"
mv "$WORK"/new/setup.part[2-9].kav "$WORK/moved/"
run_sfx "$WORK/run-prompt" "$WORK/new/setup.part1.exe" /s
if id=$(wait_window "Next volume is required" 60); then
  shot next-volume-prompt
  press "$id" shift+Tab  # from OK back into the name box, which selects its text
  type_text "$id" "Z:$WORK/moved/setup.part2.kav"
  press "$id" Return
else
  fail "no next-volume prompt"
fi
expect_eq "$(wait_exit 90)" 0 "volume typed at the prompt"
tree_extracted "$WORK/run-prompt" || fail "prompted set: files differ"
note "prompt answered"

# 3. Cancel in the prompt while big.bin goes on in the missing volume.
run_sfx "$WORK/run-cancel" "$WORK/new/setup.part1.exe" /s
if id=$(wait_window "Next volume is required" 60); then
  press "$id" Escape
else
  fail "no next-volume prompt to cancel"
fi
expect_eq "$(wait_exit 60)" 255 "cancelled prompt"
window_visible "Error" && fail "a cancel was summed up as an error"
[ ! -e "$WORK/run-cancel/app/big.bin" ] || fail "the cut-short entry was left behind"
[ -f "$WORK/run-cancel/app/a.txt" ] || fail "the entry before the gap is missing"
finish
