#!/usr/bin/env bash
# Interactive runs of a self-extractor on a terminal: default and typed
# folders, a declined license, a silent run, and the module never containing
# the markers it searches for in its own file.
. "$(dirname "$0")/lib.bash"

for marker in 'Kav!\x1a\x07\x00' '\*\*\*messages\*\*'; do
  if grep -qaP "$marker" "$KAVSFX"; then fail "module contains the marker $marker"; fi
done

mkdir -p "$WORK/in/app/docs"
echo "hello" > "$WORK/in/app/readme.txt"
seq 1 20000 > "$WORK/in/app/docs/numbers.txt"
printf 'Title=Demo installer\nText\n{\nWelcome to <b>Demo</b>.</p>\n}\n' > "$WORK/script.txt"
make_sfx "$WORK/setup" -m3 --comment "$WORK/script.txt" -- app

# 1. Default folder (the current one), Install.
mkdir -p "$WORK/run1"
term_start "$WORK/run1" "$WORK/setup"
wait_for "Demo installer"
wait_for "Welcome to Demo."
wait_for "Destination folder [$WORK/run1]:"
send Enter
wait_for "[I]nstall or [C]ancel?"
send i Enter
expect_eq "$(wait_exit)" 0 "default folder run"
cmp "$WORK/in/app/docs/numbers.txt" "$WORK/run1/app/docs/numbers.txt" || fail "content differs"
screen_text | grep -qF "Extracting app/docs/numbers.txt" || fail "no log line"

# 2. A typed folder that does not exist yet.
term_start "$WORK" "$WORK/setup"
wait_for "Destination folder"
send "$WORK/typed/deeper" Enter
wait_for "[I]nstall or [C]ancel?"
send i Enter
expect_eq "$(wait_exit)" 0 "typed folder run"
[ -f "$WORK/typed/deeper/app/readme.txt" ] || fail "typed folder not used"

# 3. Cancel at the start: nothing extracted, exit code 255.
mkdir -p "$WORK/run3"
term_start "$WORK/run3" "$WORK/setup"
wait_for "Destination folder"
send Enter
wait_for "[I]nstall or [C]ancel?"
send c Enter
expect_eq "$(wait_exit)" 255 "cancelled run"
[ -z "$(ls -A "$WORK/run3")" ] || fail "cancelled run extracted something"

# 4. A declined license ends the run with 255.
printf 'License=Terms\n{\nYou must agree.\n}\n' > "$WORK/license.txt"
make_sfx "$WORK/licensed" -m1 --comment "$WORK/license.txt" -- app
mkdir -p "$WORK/run4"
term_start "$WORK/run4" "$WORK/licensed"
wait_for "You must agree."
wait_for "[A]ccept or [D]ecline?"
send d Enter
expect_eq "$(wait_exit)" 255 "declined license"
[ -z "$(ls -A "$WORK/run4")" ] || fail "declined license extracted something"

# 5. Silent switch with no terminal at all: extracts into the current folder.
mkdir -p "$WORK/run5"
(cd "$WORK/run5" && setsid "$WORK/setup" -s </dev/null >"$WORK/silent.log" 2>&1) || fail "silent run failed"
[ -f "$WORK/run5/app/readme.txt" ] || fail "silent run extracted nothing"
[ ! -s "$WORK/silent.log" ] || fail "a silent run without errors printed: $(cat "$WORK/silent.log")"
# 6. A damaged entry: the run ends with code 3, the held log and the summary
#    are printed, the file is not left behind, and nothing waits for a key.
head -c 200000 /dev/urandom > "$WORK/in/app/blob.bin"
make_sfx "$WORK/damaged" -m0 -- app/blob.bin
size=$(stat -c %s "$WORK/damaged")
# The byte's complement: writing a fixed value left one run in 256 undamaged.
byte=$(od -An -tu1 -j $((size - 5000)) -N1 "$WORK/damaged" | tr -d ' ')
printf "\\$(printf '%03o' $((byte ^ 255)))" | dd of="$WORK/damaged" bs=1 seek=$((size - 5000)) conv=notrunc status=none
mkdir -p "$WORK/run6"
set +e
(cd "$WORK/run6" && timeout 20 setsid "$WORK/damaged" -s </dev/null >"$WORK/damaged.log" 2>&1)
code=$?
set -e
expect_eq "$code" 3 "damaged run"
grep -qF "CRC failed in app/blob.bin" "$WORK/damaged.log" || fail "no CRC line: $(cat "$WORK/damaged.log")"
grep -qF "Some installation files are corrupt." "$WORK/damaged.log" || fail "no summary"
[ ! -e "$WORK/run6/app/blob.bin" ] || fail "the damaged file was left behind"
echo "console_install: ok"
