#!/usr/bin/env bash
# The start dialog under Wine: a silent run shows no window; an interactive
# run shows the script's title, text and folder, and Install extracts and
# closes; a declined license ends the run with 255.
. "$(dirname "$0")/gui_lib.bash" "$1"
start_display

mkdir -p "$WORK/in/app/docs"
echo "hello" > "$WORK/in/app/readme.txt"
seq 1 20000 > "$WORK/in/app/docs/numbers.txt"
TITLE="Demo installer"
cat > "$WORK/script.txt" <<'SCRIPT'
Title=Demo installer
Path=%DEMO_TARGET%
Text
{
Welcome to <b>Demo</b>.</p>
This puts the demo files into the folder below.<br>
}
SCRIPT
# The folder as Windows sees it, through the environment (the drive Z: of
# Wine maps the root of the file system).
export DEMO_TARGET="Z:$(echo "$WORK/target" | tr / '\\')"
make_sfx "$WORK/setup.exe" -m3 --comment "$WORK/script.txt" -- app
printf 'License=Terms of use\n{\nYou must agree to these terms.\r\n\r\nSecond paragraph.\n}\n' > "$WORK/license.txt"
make_sfx "$WORK/licensed.exe" -m1 --comment "$WORK/license.txt" -- app

# 1. Silent: extracts into the script's folder, no window ever shows.
run_sfx "$WORK/run1" "$WORK/setup.exe" /s
seen=""
while running; do
  window_visible "$TITLE" && seen=yes
  sleep 0.1
done
expect_eq "$(wait_exit)" 0 "silent run"
[ -z "$seen" ] || fail "a silent run without errors showed the start dialog"
cmp -s "$WORK/in/app/docs/numbers.txt" "$WORK/target/app/docs/numbers.txt" ||
  fail "silent run: content differs or missing"

note "silent run done"
rm -rf "$WORK/target"

# 2. Interactive: the title is the script's, the folder is the script's Path;
#    Install (Enter on the default button) extracts and closes the dialog.
run_sfx "$WORK/run2" "$WORK/setup.exe"
if id=$(wait_window "$TITLE" 60); then
  sleep 1.5
  shot start
  press "$id" Return
  expect_eq "$(wait_exit)" 0 "interactive run"
  cmp -s "$WORK/in/app/readme.txt" "$WORK/target/app/readme.txt" ||
    fail "interactive run did not extract into the script's folder"
else
  fail "no start dialog titled '$TITLE'"
fi

note "interactive run done"

# 3. License: shown before the start dialog; Decline (Escape) gives 255 and
#    extracts nothing. Wine's browser shell is present here: it never shows a
#    document, so the pane falls back to plain text after its wait.
with_browser_shell run_sfx "$WORK/run3" "$WORK/licensed.exe"
if id=$(wait_window "Terms of use" 90); then
  sleep 1.5
  shot license
  press "$id" Escape
  expect_eq "$(wait_exit)" 255 "declined license"
  [ -z "$(ls -A "$WORK/run3")" ] || fail "declined license extracted something"
else
  fail "no license dialog"
fi
finish
