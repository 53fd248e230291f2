#!/usr/bin/env bash
# Runs that end with errors: a damaged archive shows the summary box and
# leaves the dialog open with its log and "Close"; a silent run with the
# same damage shows the box and then the dialog; a destination that cannot
# be created is refused with its own box and exit code 1.
. "$(dirname "$0")/gui_lib.bash" "$1"
start_display

mkdir -p "$WORK/in/app"
for i in $(seq 1 200); do echo "payload line $i of the test file"; done > "$WORK/in/app/damaged.txt"
echo "intact" > "$WORK/in/app/zintact.txt"
make_sfx "$WORK/good.exe" -m0 -- app
# Flip one byte inside the stored data: its CRC no longer matches.
cp "$WORK/good.exe" "$WORK/damaged.exe"
offset=$(grep -abo "payload line 100 " "$WORK/damaged.exe" | head -1 | cut -d: -f1)
[ -n "$offset" ] || fail "stored data not found in the self-extractor"
printf 'X' | dd of="$WORK/damaged.exe" bs=1 seek="$offset" conv=notrunc 2>/dev/null

# 1. Interactive: Install, the summary box, then the log with Close.
run_sfx "$WORK/run1" "$WORK/damaged.exe"
if id=$(wait_window "Tarvix self-extracting archive" 60); then
  press "$id" Return
  if box=$(wait_window "Error" 30); then
    sleep 1
    shot summary-box
    press "$box" Return
    sleep 1.5
    shot log-with-close
    running || fail "the dialog closed after the summary box"
    press "$id" Return  # Close
  else
    fail "no summary box after a damaged entry"
  fi
  expect_eq "$(wait_exit)" 3 "damaged archive (CRC error)"
  [ -f "$WORK/run1/app/zintact.txt" ] || fail "the entry after the damaged one was not extracted"
else
  fail "no start dialog"
fi
note "interactive damaged run done"

# 2. Silent with the same damage: the box, then the dialog with the log.
run_sfx "$WORK/run2" "$WORK/damaged.exe" /s
close_error_summary Escape silent-damaged-log 60
case $? in
  1) fail "a silent run with errors showed no summary box" ;;
  2) fail "a silent run with errors did not show the dialog" ;;
esac
expect_eq "$(wait_exit)" 3 "silent damaged run"
note "silent damaged run done"

# 3. A destination on a drive that does not exist.
printf 'Path=Q:\\nowhere\\app\n' > "$WORK/nowhere.txt"
make_sfx "$WORK/nowhere.exe" -m0 --comment "$WORK/nowhere.txt" -- app
run_sfx "$WORK/run3" "$WORK/nowhere.exe" /s
if box=$(wait_window "Error" 60); then
  sleep 1
  shot folder-not-accessible
  press "$box" Return
else
  fail "no box for a destination that cannot be created"
fi
expect_eq "$(wait_exit)" 1 "destination not accessible"
finish
