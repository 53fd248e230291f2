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
    elif [ "$k" = "R" ]; then  # a name too long first: refused, not cut
      send r Enter
      wait_for "Rename file "
      send "$(printf 'n%.0s' $(seq 1 100)).txt" Enter
      wait_for "too long"
      send "second.txt" Enter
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
check_replace "n R n" "old old old " 0
[ "$(cat "$WORK/run2/app/second.txt")" = "new b" ] || fail "not written under the name typed after a long one"
[ -z "$(find "$WORK/run2/app" -name 'nnnn*')" ] || fail "a long new name was cut: $(ls "$WORK/run2/app")"
check_replace "c" "old old old " 255

# 2b. The replace prompt shows sizes beyond 4 GiB in full. The entry's header
# says 5 GiB (its data is a few bytes: declining never reads it); the file in
# the way is a sparse 6 GiB one. Neither size fits 32 bits.
python3 - "$WORK/huge.kav" <<'PY'
import struct, sys, zlib
def block(kind, flags, body):
    head = struct.pack("<BHH", kind, flags, 7 + len(body)) + body
    return struct.pack("<H", zlib.crc32(head) & 0xFFFF) + head
data, name, size = b"the start of a large file\n", b"huge.bin", 5 << 30
entry = struct.pack("<IIBIIBBHI", len(data), size & 0xFFFFFFFF, 2, zlib.crc32(data),
                    0x5A8E6B3C, 29, ord("0"), len(name), 0x20)
entry += struct.pack("<II", 0, size >> 32) + name
with open(sys.argv[1], "wb") as out:
    out.write(b"Kav!\x1a\x07\x00" + block(0x73, 0, bytes(6)) + block(0x74, 0x0100, entry) + data +
              block(0x7B, 0, b""))
PY
cat "$KAVSFX" "$WORK/huge.kav" > "$WORK/huge"; chmod +x "$WORK/huge"
rm -rf "$WORK/run4"; mkdir -p "$WORK/run4"
truncate -s 6G "$WORK/run4/huge.bin"
# Read whole first: grep -q stops at the match, and the module's write into a
# closed pipe would fail the pipeline under pipefail.
listing=$("$WORK/huge" --list 2>&1)
grep -q "5368709120.*huge.bin\|5,368,709,120.*huge.bin" <<<"$listing" ||
  fail "the list does not show the entry's 5 GiB: $listing"
term_start "$WORK/run4" "$WORK/huge" -s
wait_for "[C]ancel?"
screen_text | grep -qF "6,442,450,944 bytes" || fail "the prompt cut the existing file's size"
screen_text | grep -qF "5,368,709,120 bytes" || { screen_text >&2; fail "the prompt cut the entry's size"; }
send n Enter
# Its only entry declined, the run extracted nothing: a warning, code 1.
expect_eq "$(wait_exit)" 1 "declining the 5 GiB entry"
expect_eq "$(stat -c %s "$WORK/run4/huge.bin")" 6442450944 "the declined entry's target"

# 3. Ctrl-C in the middle of a large entry: the partial file is deleted, 255.
# The module's test hook slows each progress report, so the key always
# arrives during the extraction, however fast the machine writes.
head -c 60000000 /dev/zero > "$WORK/in/big.bin"
make_sfx "$WORK/big" -m0 -- big.bin
rm "$WORK/in/big.bin"
mkdir -p "$WORK/run3"
term_start "$WORK/run3" env KAVSFX_TEST_DELAY_MS=10 "$WORK/big" -s
for _ in $(seq 1 100); do [ -e "$WORK/run3/big.bin" ] && break; sleep 0.05; done
[ -e "$WORK/run3/big.bin" ] || fail "the extraction of big.bin did not start"
send C-c
expect_eq "$(wait_exit)" 255 "Ctrl-C"
[ ! -e "$WORK/run3/big.bin" ] || fail "the partial file was left behind"
echo "console_prompts: ok"
