#!/usr/bin/env bash
# Esc while a large entry is being extracted asks "Stop the installation?":
# No goes on, Yes stops: the half-written file is removed, the dialog
# closes and the exit code is 255. The run is slowed by the module's test
# hook so that the keys always arrive during extraction.
. "$(dirname "$0")/gui_lib.bash" "$1"
start_display

mkdir -p "$WORK/in/app"
echo "small" > "$WORK/in/app/a.txt"
head -c 20000000 /dev/zero > "$WORK/in/app/big.bin"
make_sfx "$WORK/big.exe" -m0 -- app
rm -f "$WORK/in/app/big.bin"

TITLE="Tarvix self-extracting archive"
# The newest window of that title: the question box shares the dialog's.
newest_window() { xdotool search --onlyvisible --name "^${TITLE}\$" 2>/dev/null | tail -1; }

export KAVSFX_TEST_DELAY_MS=40
run_sfx "$WORK/run1" "$WORK/big.exe"
unset KAVSFX_TEST_DELAY_MS
if id=$(wait_window "$TITLE" 60); then
  press "$id" Return
  for i in $(seq 100); do [ -e "$WORK/run1/app/big.bin" ] && break; sleep 0.1; done
  [ -e "$WORK/run1/app/big.bin" ] || fail "extraction of big.bin did not start"
  running || fail "the run ended before the keys could arrive (the delay hook did nothing)"
  shot extracting
  press "$id" Escape
  sleep 1
  box=$(newest_window)
  if [ -n "$box" ] && [ "$box" != "$id" ]; then
    shot stop-question
    press "$box" n
    sleep 1
    running || fail "No at the question stopped the run"
    press "$id" Escape
    sleep 1
    box=$(newest_window)
    if [ -n "$box" ] && [ "$box" != "$id" ]; then
      press "$box" y
    else
      fail "the second Escape asked nothing"
    fi
    expect_eq "$(wait_exit 60)" 255 "stopped extraction"
    [ ! -e "$WORK/run1/app/big.bin" ] || fail "the half-written file was left behind"
    window_visible "$TITLE" && fail "the dialog stayed open"
  else
    fail "Escape during extraction did not ask before stopping"
    wait_exit 5 >/dev/null
  fi
else
  fail "no start dialog"
fi
rm -rf "$WORK/big.exe" "$WORK/run1"
finish
