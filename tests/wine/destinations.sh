#!/usr/bin/env bash
# Destinations the code page cannot spell or the old 260-character limit
# would refuse: a CJK folder and a 300-character one, typed into the start
# dialog and taken silently; and a folder that cannot be made, which sends
# an interactive run back to the field (a silent run ends with 1).
. "$(dirname "$0")/gui_lib.bash" "$1"
start_display

TITLE="Tarvix self-extracting archive"
mkdir -p "$WORK/in/app"
echo "payload" > "$WORK/in/app/x.txt"
make_sfx "$WORK/plain.exe" -m1 -- app

# A Windows path of exactly N characters under Z: for the Unix folder.
long_folder() {  # BASE N
  local base=$1 n=$2 path
  path="$base"
  while [ $(( ${#path} + 2 )) -lt $((n + 1)) ]; do path="$path/d$(( RANDOM % 10 ))"; done
  while [ $(( ${#path} + 2 )) -lt "$n" ]; do path="${path}x"; done
  echo "$path"
}

# 1. Silent: the CJK folder as the current folder (Wine cannot start a
#    program in a folder beyond 260 characters), the long one as the
#    script's Path.
cjk="$WORK/目标文件夹"
mkdir -p "$cjk"
run_sfx "$cjk" "$WORK/plain.exe" /s
expect_eq "$(wait_exit 60)" 0 "silent run in the CJK folder"
expect_eq "$(cat "$cjk/app/x.txt" 2>/dev/null)" "payload" "silent: CJK folder"
long=$(long_folder "$WORK/long" 300)
printf 'Path=Z:%s\n' "${long//\//\\}" > "$WORK/long-path.txt"
make_sfx "$WORK/long.exe" -m1 --comment "$WORK/long-path.txt" -- app
run_sfx "$WORK/run-long" "$WORK/long.exe" /s
expect_eq "$(wait_exit 60)" 0 "silent run into a $(( ${#long} + 2 ))-character Path"
expect_eq "$(cat "$long/app/x.txt" 2>/dev/null)" "payload" "silent: long Path"
note "silent runs done"

# 2. Interactive: the field shows the CJK current folder as it is (a
#    subfolder typed behind it), and a 300-character folder typed in full.
run_sfx "$cjk" "$WORK/plain.exe"
if id=$(wait_window "$TITLE" 60); then
  shot cjk-field
  press "$id" alt+d End
  type_text "$id" '\sub'
  press "$id" Return
  expect_eq "$(wait_exit 60)" 0 "interactive run into the CJK folder"
  expect_eq "$(cat "$cjk/sub/app/x.txt" 2>/dev/null)" "payload" "interactive: CJK folder"
else
  fail "no start dialog"
fi
typed=$(long_folder "$WORK/typed-long" 300)
run_sfx "$WORK/run-typed" "$WORK/plain.exe"
if id=$(wait_window "$TITLE" 60); then
  press "$id" alt+d ctrl+a BackSpace
  type_text "$id" "Z:${typed//\//\\}"
  shot typed-long
  press "$id" Return
  expect_eq "$(wait_exit 60)" 0 "typed destination of $(( ${#typed} + 2 )) characters"
  expect_eq "$(cat "$typed/app/x.txt" 2>/dev/null)" "payload" "typed: long folder"
else
  fail "no start dialog"
fi
note "interactive destinations done"

# 3. A folder that cannot be made: the message, then the field again.
touch "$WORK/a-file"
run_sfx "$WORK/run-bad" "$WORK/plain.exe"
if id=$(wait_window "$TITLE" 60); then
  press "$id" alt+d ctrl+a BackSpace
  type_text "$id" "Z:${WORK//\//\\}\\a-file\\sub"
  press "$id" Return
  if box=$(wait_window "Error" 30); then
    shot bad-destination
    press "$box" Return
    sleep 1
    running || fail "a bad destination ended the interactive run"
    shot back-at-the-field
    press "$id" ctrl+a BackSpace
    type_text "$id" "Z:${WORK//\//\\}\\good"
    press "$id" Return
    expect_eq "$(wait_exit 60)" 0 "second choice after a bad destination"
    expect_eq "$(cat "$WORK/good/app/x.txt" 2>/dev/null)" "payload" "second choice"
  else
    fail "no message for a destination that cannot be made"
    wait_exit 5 >/dev/null
  fi
else
  fail "no start dialog"
fi
finish
