#!/usr/bin/env bash
# The module's own options under Windows: /D=DIR and --destination=DIR with
# /s extract into DIR; --list prints to the output it was given; without a
# console /? shows the usage in a window.
. "$(dirname "$0")/gui_lib.bash" "$1"
start_display

mkdir -p "$WORK/in/app/sub"
echo "first file" > "$WORK/in/app/one.txt"
echo "second file" > "$WORK/in/app/sub/two.txt"
printf 'Title=Option Test\n' > "$WORK/script.txt"
make_sfx "$WORK/setup.exe" -m3 --comment "$WORK/script.txt" -- app

# 1. The destination in both spellings (one with a space, quoted whole as
#    Windows users write it): everything under it, nothing beside it.
check_destination() {  # DIR-ARG WHERE
  rm -rf "$WORK/run"
  run_sfx "$WORK/run" "$WORK/setup.exe" "$1" /s
  expect_eq "$(wait_exit 60)" 0 "$1 /s"
  expect_eq "$(cat "$WORK/run/$2/app/sub/two.txt" 2>/dev/null)" "second file" "$1 /s"
  expect_eq "$(ls -A "$WORK/run")" "$2" "$1 /s: beside the destination"
}
check_destination "/D=my dest" "my dest"
check_destination "--destination=out" "out"
note "destinations done"

# 2. --list with its output redirected, as from cmd ("setup.exe --list > f").
( cd "$WORK" && timeout 60 "$WINE" "$WORK/setup.exe" --list > "$WORK/list.txt" 2>"$WORK/list.err" )
expect_eq "$?" 0 "--list"
tr -d '\r' < "$WORK/list.txt" > "$WORK/list-lf.txt"
grep -qE ' app\\sub\\two\.txt$' "$WORK/list-lf.txt" || fail "--list output: $(cat "$WORK/list-lf.txt")"
grep -qE '2 files, 2 folders$' "$WORK/list-lf.txt" || fail "--list totals: $(cat "$WORK/list-lf.txt")"
head -1 "$WORK/list-lf.txt" | grep -qxF "Option Test" || fail "--list title"
cp "$WORK/list-lf.txt" "$ARTIFACTS/$TEST_NAME-list.txt"
# ... and on a terminal of its own (the console Wine gives a program started
# from one).
( cd "$WORK" && timeout 60 script -qec "$WINE $WORK/setup.exe --list" /dev/null > "$WORK/tty.txt" )
expect_eq "$?" 0 "--list on a terminal"
tr -d '\r' < "$WORK/tty.txt" | grep -qE 'app\\one\.txt' || fail "--list on a terminal: $(cat "$WORK/tty.txt")"
note "list done"

# 3. /? started the way Explorer starts programs (no console, no standard
#    handles): the usage in a message box.
( cd "$WORK" && "$WINE" start /unix "$WORK/setup.exe" "/?" </dev/null >/dev/null 2>&1 )
if box=$(wait_window "setup.exe" 60); then
  shot usage
  press "$box" Return
  for _ in $(seq 50); do window_visible "setup.exe" || break; sleep 0.2; done
  window_visible "setup.exe" && fail "/? box did not close"
else
  fail "/? showed no window"
fi
[ ! -e "$WORK/app" ] || fail "/? extracted"
finish
