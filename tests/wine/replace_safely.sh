#!/usr/bin/env bash
# Replacing files under Wine: with Overwrite=1 a read-only file, a hard link
# into another folder and a host symbolic link are replaced by name (the
# other folder keeps its data), a replacement whose data fails its CRC leaves
# the old file, and no temporary file is left in either case.
# Wine shows host symbolic links to Windows programs as the files and folders
# they point to (no reparse point), so refusing to descend through a link is
# covered by the POSIX tests only.
. "$(dirname "$0")/gui_lib.bash" "$1"
start_display

mkdir -p "$WORK/in/app"
echo "new ro" > "$WORK/in/app/ro.txt"
echo "new shared" > "$WORK/in/app/shared.txt"
echo "new link" > "$WORK/in/app/link.txt"
for i in $(seq 1 200); do echo "payload line $i of the test file"; done > "$WORK/in/app/zdamaged.txt"
printf 'Overwrite=1\n' > "$WORK/script.txt"
make_sfx "$WORK/good.exe" -m0 --comment "$WORK/script.txt" -- app

outside="$WORK/outside"
seed() {  # DIR: old files, one read-only, a hard link and a symlink to outside
  rm -rf "$1" "$outside"
  mkdir -p "$1/app" "$outside"
  echo "outside shared" > "$outside/shared"
  echo "outside secret" > "$outside/secret"
  echo "old ro" > "$1/app/ro.txt"
  chmod 444 "$1/app/ro.txt"
  ln "$outside/shared" "$1/app/shared.txt"
  ln -s "$outside/secret" "$1/app/link.txt"
  echo "old damaged" > "$1/app/zdamaged.txt"
}
check_outside() {
  expect_eq "$(cat "$outside/shared")" "outside shared" "hard-linked file outside ($1)"
  expect_eq "$(cat "$outside/secret")" "outside secret" "link target outside ($1)"
  [ -z "$(find "$2" -name '~kav*')" ] || fail "temporary file left ($1)"
}

# 1. Every entry replaced.
seed "$WORK/run1"
run_sfx "$WORK/run1" "$WORK/good.exe" /s
expect_eq "$(wait_exit)" 0 "replacing run"
for f in ro shared link; do
  expect_eq "$(cat "$WORK/run1/app/$f.txt" 2>/dev/null)" "new $f" "$f.txt replaced"
done
[ -L "$WORK/run1/app/link.txt" ] && fail "the link was written through, not replaced"
expect_eq "$(stat -c %h "$WORK/run1/app/shared.txt")" 1 "hard link replaced by name"
check_outside "replacing run" "$WORK/run1"
note "replacing run done"

# 2. The last entry's data is damaged: its old file stays.
cp "$WORK/good.exe" "$WORK/damaged.exe"
offset=$(grep -abo "payload line 100 " "$WORK/damaged.exe" | head -1 | cut -d: -f1)
[ -n "$offset" ] || fail "stored data not found in the self-extractor"
printf 'X' | dd of="$WORK/damaged.exe" bs=1 seek="$offset" conv=notrunc 2>/dev/null
seed "$WORK/run2"
run_sfx "$WORK/run2" "$WORK/damaged.exe" /s
close_error_summary Escape damaged-replacement-log 60
case $? in
  1) fail "a damaged replacement showed no summary box" ;;
  2) fail "a silent run with errors did not show the dialog" ;;
esac
expect_eq "$(wait_exit)" 3 "damaged replacement"
expect_eq "$(cat "$WORK/run2/app/zdamaged.txt")" "old damaged" "old file kept after a CRC failure"
check_outside "damaged run" "$WORK/run2"
finish
