#!/usr/bin/env bash
# The dialogs at 96 and at 144 DPI: the templates laid out by the system fit
# (controls inside and apart, fixed texts not clipped, the font at 8 points
# of the display's DPI), and a whole interactive run at 144 DPI shows the
# license, the start dialog, the password, replace and next-volume prompts,
# the log with progress and the summary box, and ends with its exit code.
# The screenshots are the ones to look at for anything that looks wrong.
. "$(dirname "$0")/gui_lib.bash" "$1"
LAYOUT="$BUILD/tests/dialog_layout.exe"
[ -f "$LAYOUT" ] || skip "no $LAYOUT (a build with KAV_TESTS=ON)"
start_display

# layout DPI: the template checks at the current prefix's DPI.
layout() {
  KAV_EXPECT_DPI=$1 timeout 300 "$WINE" "$LAYOUT" --gtest_brief=1 > "$WORK/layout-$1.txt" 2>&1
  local status=$?
  grep -q "PASSED" "$WORK/layout-$1.txt" || status=1
  [ "$status" = 0 ] || { cat "$WORK/layout-$1.txt" >&2; fail "dialog layout at $1 DPI"; }
}

# 1. The build's own prefix is at Wine's default of 96 DPI.
layout 96
note "layout at 96 DPI checked"

# 2. A prefix of its own at 144 DPI (the others stay at 96).
"$WINESERVER" -k 2>/dev/null
export WINEPREFIX="$BUILD/wineprefix-dpi144"
prepare_prefix
"$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1 ||
  fail "could not set the DPI"
"$WINESERVER" -p >/dev/null 2>&1
layout 144
note "layout at 144 DPI checked"

mkdir -p "$WORK/in/app"
for f in a b c; do echo "new $f" > "$WORK/in/app/$f.txt"; done
cat > "$WORK/script.txt" <<'SCRIPT'
Title=Demo installer
Text
{
<h2>Welcome to Demo</h2>
This puts the <b>demo files</b> into the folder below.<br>
<ul><li>A list item long enough to wrap around the pane at least once, as real ones do</li><li>Second</li></ul>
}
License=Terms of use
{
You must agree to these terms.

A second paragraph with enough words to wrap over the width of the pane, as a license would.
}
SCRIPT
make_sfx "$WORK/setup.exe" -m3 --comment "$WORK/script.txt" -- app

# 3. License, start dialog (texts and bitmap), then the log and progress of
#    a slowed extraction, and the end.
export KAVSFX_TEST_DELAY_MS=300
run_sfx "$WORK/run1" "$WORK/setup.exe"
unset KAVSFX_TEST_DELAY_MS
if id=$(wait_window "Terms of use" 90); then
  sleep 1
  shot license
  # The first Return, a second after the window showed, must be taken: in
  # this fresh prefix's server a window that was busy deciding how to show
  # its text did not answer (nor get activated) for three seconds.
  press "$id" Return
  if id=$(wait_window "Demo installer" 45); then
    sleep 1
    shot start
    geometry=$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: //p')
    note "start dialog at 144 DPI: $geometry"
    press "$id" Return
    sleep 0.5
    shot progress
    expect_eq "$(wait_exit 60)" 0 "interactive run at 144 DPI"
    for f in a b c; do
      [ -f "$WORK/run1/app/$f.txt" ] || fail "app/$f.txt not extracted"
    done
  elif window_visible "Terms of use"; then
    shot license-unanswered
    fail "the license did not take the first Return"
  else
    fail "no start dialog after the license"
  fi
else
  fail "no license dialog"
fi
wait_exit 5 >/dev/null
note "start dialog done"

# 4. The password prompt (typed text visible as far as the box is wide).
echo "open sesame" > "$WORK/pw"
make_sfx "$WORK/locked.exe" -m3 --password-file "$WORK/pw" -- app
run_sfx "$WORK/run2" "$WORK/locked.exe" /s
if box=$(wait_window "Enter password" 60); then
  type_text "$box" "open sesame"
  sleep 0.5
  shot password
  press "$box" Return
  expect_eq "$(wait_exit 30)" 0 "password run at 144 DPI"
else
  fail "no password prompt"
  wait_exit 5 >/dev/null
fi

# 5. The replace prompt, answered No to All.
make_sfx "$WORK/plain.exe" -m0 -- app
mkdir -p "$WORK/run3/app"
echo "old a" > "$WORK/run3/app/a.txt"
touch -d "2020-05-17 10:30" "$WORK/run3/app/a.txt"
run_sfx "$WORK/run3" "$WORK/plain.exe" /s
if box=$(wait_window "Confirm file replace" 60); then
  sleep 0.5
  shot replace
  press "$box" alt+l
  expect_eq "$(wait_exit 30)" 0 "replace run at 144 DPI"
  expect_eq "$(cat "$WORK/run3/app/a.txt")" "old a" "a.txt kept by No to All"
else
  fail "no replace prompt"
  wait_exit 5 >/dev/null
fi

# 6. The next-volume prompt (the second volume moved away), cancelled: the
#    run ends as cancelled.
head -c 700000 /dev/urandom > "$WORK/in/app/big.bin"
make_sfx "$WORK/multi.exe" -m0 --volume-size 400k -- app
first=$(ls "$WORK"/multi*.exe | head -1)
second=$(ls "$WORK"/multi* | grep -v "^$first\$" | head -1)
if [ -n "$second" ]; then
  mv "$second" "$WORK/away"
  run_sfx "$WORK/run4" "$first" /s
  if box=$(wait_window "Next volume is required" 60); then
    sleep 0.5
    shot next-volume
    press "$box" Escape
    expect_eq "$(wait_exit 30)" 255 "cancelled next volume at 144 DPI"
  else
    fail "no next-volume prompt"
    wait_exit 5 >/dev/null
  fi
else
  fail "kavpack made no second volume"
fi

# 7. A damaged entry: the summary box, then the log with Close.
make_sfx "$WORK/good.exe" -m0 -- app
cp "$WORK/good.exe" "$WORK/damaged.exe"
offset=$(grep -abo "new b" "$WORK/damaged.exe" | head -1 | cut -d: -f1)
if [ -n "$offset" ]; then
  printf 'X' | dd of="$WORK/damaged.exe" bs=1 seek="$offset" conv=notrunc 2>/dev/null
  run_sfx "$WORK/run5" "$WORK/damaged.exe" /s
  if box=$(wait_window "Error" 60); then
    sleep 0.5
    shot summary-box
    press "$box" Return
    if id=$(wait_window "Tarvix self-extracting archive" 30); then
      shot summary-log
      press "$id" Return
    else
      fail "no dialog with the log after the summary box"
    fi
  else
    fail "no summary box for a damaged entry"
  fi
  expect_eq "$(wait_exit 30)" 3 "damaged run at 144 DPI"
else
  fail "stored data not found in the self-extractor"
fi
finish
