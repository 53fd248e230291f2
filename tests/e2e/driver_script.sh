#!/usr/bin/env bash
# Script commands in real runs of a self-extractor (silent, no terminal):
# Path, Overwrite, Delete, Setup with the module's own arguments, TempMode
# with its clean-up after Setup, and a Shortcut written as a .desktop file.
. "$(dirname "$0")/lib.bash"

mkdir -p "$WORK/in/app"
echo "new text" > "$WORK/in/app/readme.txt"
cat > "$WORK/in/app/setup.sh" <<'SH'
# Records where it ran, its arguments, the module path and the files there.
{ echo "pwd=$PWD"; echo "args=$*"; echo "sfxname=$sfxname"; ls -R; } > "$MARKER.tmp"
sleep 0.3
mv "$MARKER.tmp" "$MARKER"
SH

# wait_file FILE: up to 10 s for a file that a program not waited for writes.
wait_file() {
  for _ in $(seq 1 100); do [ -s "$1" ] && return 0; sleep 0.1; done
  fail "never written: $1"
}

# 1. Path relative to the current folder, Overwrite, Delete, Setup with the tail.
printf 'Silent=1\nPath=.\\target\nOverwrite=1\nDelete=*.old\nDelete=../outside.old\nSetup=/bin/sh app/setup.sh first %%HOME%%\n' \
  > "$WORK/script1.txt"
make_sfx "$WORK/setup1" -m3 --comment "$WORK/script1.txt" -- app
mkdir -p "$WORK/run1/target/app"
echo "old text" > "$WORK/run1/target/app/readme.txt"
echo "stale" > "$WORK/run1/target/stale.old"
echo "keep" > "$WORK/run1/outside.old"
export MARKER="$WORK/marker1"
(cd "$WORK/run1" && setsid "$WORK/setup1" "two words" x </dev/null >"$WORK/run1.log" 2>&1) \
  || fail "run 1 failed: $(cat "$WORK/run1.log")"
wait_file "$MARKER"
expect_eq "$(cat "$WORK/run1/target/app/readme.txt")" "new text" "overwritten file"
[ ! -e "$WORK/run1/target/stale.old" ] || fail "Delete left the matching file"
[ -e "$WORK/run1/outside.old" ] || fail "Delete reached outside the destination"
grep -qxF "pwd=$WORK/run1/target" "$MARKER" || fail "Setup ran elsewhere: $(cat "$MARKER")"
grep -qxF "args=first $HOME two words x" "$MARKER" || fail "Setup arguments: $(cat "$MARKER")"
grep -qxF "sfxname=$WORK/setup1" "$MARKER" || fail "sfxname: $(cat "$MARKER")"

# 2. TempMode: extracted into a private KavSFX folder, Setup waited for, the
#    folder removed afterwards.
printf 'TempMode\nSilent=1\nSetup=/bin/sh app/setup.sh\n' > "$WORK/script2.txt"
make_sfx "$WORK/setup2" -m3 --comment "$WORK/script2.txt" -- app
mkdir -p "$WORK/tmp" "$WORK/run2"
export MARKER="$WORK/marker2"
(cd "$WORK/run2" && TMPDIR="$WORK/tmp" setsid "$WORK/setup2" </dev/null >"$WORK/run2.log" 2>&1) \
  || fail "run 2 failed: $(cat "$WORK/run2.log")"
# Waited for: the marker is complete when the module has ended.
[ -s "$MARKER" ] || fail "TempMode did not wait for Setup"
grep -qxF "pwd=$WORK/tmp/KavSFX0" "$MARKER" || fail "TempMode folder: $(cat "$MARKER")"
grep -qxF "readme.txt" "$MARKER" || fail "Setup did not see the files: $(cat "$MARKER")"
[ -z "$(ls -A "$WORK/tmp")" ] || fail "temporary folder left behind: $(ls -A "$WORK/tmp")"
[ -z "$(ls -A "$WORK/run2")" ] || fail "TempMode extracted into the current folder"

# 2b. TempMode where no temporary folder can be made: a fatal error with its
#     own message and code 9; nothing is extracted, Setup does not run, and
#     the current folder (named like a temporary one, with a file of the
#     user's) stays as it was.
rm -f "$MARKER"
echo "not a folder" > "$WORK/tmpfile"
mkdir -p "$WORK/run2b/KavSFX3"
echo "mine" > "$WORK/run2b/KavSFX3/keep.txt"
set +e
(cd "$WORK/run2b/KavSFX3" && TMPDIR="$WORK/tmpfile" setsid "$WORK/setup2" </dev/null >"$WORK/run2b.log" 2>&1)
code=$?
set -e
expect_eq "$code" 9 "exit code without a temporary folder"
grep -qF "Cannot create a temporary folder in $WORK/tmpfile/" "$WORK/run2b.log" \
  || fail "no message for the missing temporary folder: $(cat "$WORK/run2b.log")"
expect_eq "$(ls -A "$WORK/run2b/KavSFX3")" "keep.txt" "the current folder after a failed TempMode run"
[ ! -e "$MARKER" ] || fail "Setup ran without a temporary folder"

# 3. Shortcut: a .desktop file in the applications menu of the user.
printf 'Silent=1\nPath=./inst\nShortcut=P,app/readme.txt,Demo,Read me,Readme\n' > "$WORK/script3.txt"
make_sfx "$WORK/setup3" -m3 --comment "$WORK/script3.txt" -- app
mkdir -p "$WORK/run3"
(cd "$WORK/run3" && setsid "$WORK/setup3" </dev/null >"$WORK/run3.log" 2>&1) \
  || fail "run 3 failed: $(cat "$WORK/run3.log")"
entry="$HOME/.local/share/applications/Demo/Readme.desktop"
[ -f "$entry" ] || fail "no shortcut written"
# A document is opened by the desktop, not run.
grep -qxF "Exec=xdg-open \"$WORK/run3/inst/app/readme.txt\"" "$entry" || fail "shortcut: $(cat "$entry")"
grep -qxF "Comment=Read me" "$entry" || fail "shortcut comment: $(cat "$entry")"
grep -qxF "Path=$WORK/run3/inst/app" "$entry" || fail "shortcut folder: $(cat "$entry")"

echo "driver_script: ok"
