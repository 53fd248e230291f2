#!/usr/bin/env bash
# The terminal prompts: a password, the replace prompt with each answer, and
# Ctrl-C in the middle of a large entry.
. "$(dirname "$0")/lib.bash"

mkdir -p "$WORK/in/app"
echo "new a" > "$WORK/in/app/a.txt"
echo "new b" > "$WORK/in/app/b.txt"
echo "new c" > "$WORK/in/app/c.txt"

# 1. Password: asked once without echo, used for every entry.
echo "s3cret pass" > "$WORK/pw"
make_sfx "$WORK/locked" -m3 --password-file "$WORK/pw" -- app
mkdir -p "$WORK/run1"
term_start "$WORK/run1" "$WORK/locked" -s
wait_for "Password:"
send "s3cret pass" Enter
expect_eq "$(wait_exit)" 0 "password run"
screen_text | grep -qF "s3cret" && fail "the password was echoed"
[ "$(cat "$WORK/run1/app/c.txt")" = "new c" ] || fail "encrypted entry not extracted"
[ "$(screen_text | grep -c "Password:")" = 1 ] || fail "the password was asked more than once"

# 2. Replace prompt: each answer, in one table. a, b, c exist already.
make_sfx "$WORK/plain" -m0 -- app
check_replace() {  # answers... ; expected contents of a b c ; expected code
  local answers=$1 expect=$2 code=$3
  rm -rf "$WORK/run2"; mkdir -p "$WORK/run2/app"
  for f in a b c; do echo "old $f" > "$WORK/run2/app/$f.txt"; done
  term_start "$WORK/run2" "$WORK/plain" -s
  local k
  for k in $answers; do
    wait_for "[C]ancel?"
    if [ "$k" = "r" ]; then
      send r Enter
      wait_for "Rename file "
      send "renamed.txt" Enter
    else
      send "$k" Enter
    fi
    sleep 0.2
    tmux clear-history -t "$SESSION"; send -R
  done
  expect_eq "$(wait_exit)" "$code" "replace answers '$answers'"
  local got=""
  for f in a b c; do got="$got$(cut -c1-3 "$WORK/run2/app/$f.txt") "; done
  expect_eq "$got" "$expect" "replace answers '$answers'"
}
check_replace "y n y" "new old new " 0
check_replace "a" "new new new " 0
check_replace "l" "old old old " 0
check_replace "n r n" "old old old " 0
[ "$(cat "$WORK/run2/app/renamed.txt")" = "new b" ] || fail "rename did not write the entry under the new name"
check_replace "c" "old old old " 255

# 3. Ctrl-C in the middle of a large entry: the partial file is deleted, 255.
head -c 300000000 /dev/zero > "$WORK/in/big.bin"
make_sfx "$WORK/big" -m0 -- big.bin
rm "$WORK/in/big.bin"
mkdir -p "$WORK/run3"
term_start "$WORK/run3" "$WORK/big" -s
for _ in $(seq 1 100); do [ -e "$WORK/run3/big.bin" ] && break; sleep 0.05; done
send C-c
expect_eq "$(wait_exit)" 255 "Ctrl-C"
[ ! -e "$WORK/run3/big.bin" ] || fail "the partial file was left behind"
echo "console_prompts: ok"
