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

# 1. Silent runs started inside the destination (the current folder).
cjk="$WORK/目标文件夹"
long=$(long_folder "$WORK/long" 300)
for dest in "$cjk" "$long"; do
  mkdir -p "$dest"
  run_sfx "$dest" "$WORK/plain.exe" /s
  expect_eq "$(wait_exit 60)" 0 "silent run in ${#dest}-character folder $(basename "$dest")"
  expect_eq "$(cat "$dest/app/x.txt" 2>/dev/null)" "payload" "silent: $dest/app/x.txt"
done
note "silent runs done (Windows path of the long one: $(( ${#long} + 2 )) characters)"

# 2. Typed into the field: the CJK name, then the long one (new folders).
for dest in "$WORK/typed-数据/测试" "$(long_folder "$WORK/typed-long" 300)"; do
  run_sfx "$WORK/run-typed" "$WORK/plain.exe"
  if id=$(wait_window "$TITLE" 60); then
    press "$id" alt+d ctrl+a BackSpace
    type_text "$id" "Z:${dest//\//\\}"
    shot "typed-$(( ${#dest} + 2 ))"
    press "$id" Return
    expect_eq "$(wait_exit 60)" 0 "typed destination of $(( ${#dest} + 2 )) characters"
    expect_eq "$(cat "$dest/app/x.txt" 2>/dev/null)" "payload" "typed: $dest/app/x.txt"
  else
    fail "no start dialog"
  fi
done
note "typed destinations done"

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
