#!/usr/bin/env bash
# The prompts under Wine: the password asked once and answered by typing,
# the replace prompt with Rename and No, the rename prompt, and the
# next-volume prompt cancelled.
. "$(dirname "$0")/gui_lib.bash" "$1"
start_display

mkdir -p "$WORK/in/app"
for f in a b c; do echo "new $f" > "$WORK/in/app/$f.txt"; done

# 1. Password: three encrypted files, one prompt, the typed answer used for
#    all of them.
echo "open sesame" > "$WORK/pw"
make_sfx "$WORK/locked.exe" -m3 --password-file "$WORK/pw" -- app
run_sfx "$WORK/run1" "$WORK/locked.exe" /s
if box=$(wait_window "Enter password" 60); then
  type_text "$box" "open sesame"
  sleep 0.5
  shot password
  press "$box" Return
  expect_eq "$(wait_exit 30)" 0 "password run"
  for f in a b c; do
    expect_eq "$(cat "$WORK/run1/app/$f.txt" 2>/dev/null)" "new $f" "encrypted $f.txt"
  done
else
  fail "no password prompt"
  wait_exit 5 >/dev/null
fi
note "password run done"

# 2. Replace and rename: a.txt exists (Rename to renamed.txt), b.txt exists
#    (No); c.txt is new.
make_sfx "$WORK/plain.exe" -m0 -- app
mkdir -p "$WORK/run2/app"
for f in a b; do echo "old $f" > "$WORK/run2/app/$f.txt"; done
touch -d "2020-05-17 10:30" "$WORK/run2/app/a.txt"
run_sfx "$WORK/run2" "$WORK/plain.exe" /s
if box=$(wait_window "Confirm file replace" 60); then
  shot replace
  press "$box" alt+r
  if ren=$(wait_window "Rename" 20); then
    type_text "$ren" "renamed.txt"
    shot rename
    press "$ren" Return
  else
    fail "no rename prompt after Rename"
  fi
  if box=$(wait_window "Confirm file replace" 20); then
    press "$box" alt+n
  else
    fail "no replace prompt for the second existing file"
  fi
  expect_eq "$(wait_exit 30)" 0 "replace run"
  expect_eq "$(cat "$WORK/run2/app/a.txt")" "old a" "a.txt kept"
  expect_eq "$(cat "$WORK/run2/app/renamed.txt" 2>/dev/null)" "new a" "a.txt written as renamed.txt"
  expect_eq "$(cat "$WORK/run2/app/b.txt")" "old b" "b.txt kept (No)"
  expect_eq "$(cat "$WORK/run2/app/c.txt" 2>/dev/null)" "new c" "c.txt extracted"
else
  fail "no replace prompt"
  wait_exit 5 >/dev/null
fi
note "replace run done"

# 3. Next volume: the second volume is missing; Cancel ends the run as
#    cancelled.
head -c 700000 /dev/urandom > "$WORK/in/app/big.bin"
make_sfx "$WORK/multi.exe" -m0 --volume-size 400k -- app
first=$(ls "$WORK"/multi*.exe | head -1)
second=$(ls "$WORK"/multi* | grep -v "^$first\$" | head -1)
if [ -n "$second" ]; then
  mv "$second" "$WORK/away"
  run_sfx "$WORK/run3" "$first" /s
  box=""
  for i in $(seq 300); do
    box=$(xdotool search --onlyvisible --name "^Next volume is required\$" 2>/dev/null | tail -1)
    [ -n "$box" ] && break
    if window_visible "Error" || ! running; then break; fi
    sleep 0.2
  done
  if [ -n "$box" ]; then
    sleep 1
    shot next-volume
    # OK with the volume still missing says so, in a box that fits the
    # screen with the path whole on one line where it fits.
    press "$box" Return
    if said=$(wait_window "Next volume" 20); then
      shot still-missing
      width=$(xdotool getwindowgeometry "$said" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
      [ -n "$width" ] && [ "$width" -lt 1024 ] || fail "the missing-volume box is ${width:-?} pixels wide"
      press "$said" Return
    else
      fail "OK with the volume missing said nothing"
    fi
    press "$box" Escape
    # The user's Cancel: the run ends as cancelled, with no damage summary.
    expect_eq "$(wait_exit 30)" 255 "cancelled next volume"
    window_visible "Error" && fail "a cancel was summed up as an error"
  else
    shot next-volume-missing
    fail "no next-volume prompt for a missing second volume (see next-volume-missing.png)"
    "$WINESERVER" -k 2>/dev/null
  fi
else
  fail "kavpack made no second volume"
fi
finish
