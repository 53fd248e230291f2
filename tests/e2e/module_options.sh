#!/usr/bin/env bash
# The module's own command line: help and version, a destination, list, test,
# overwrite and password options, "--", and questions that cannot be asked
# because there is no terminal.
. "$(dirname "$0")/lib.bash"

mkdir -p "$WORK/in/app/docs"
echo "alpha text" > "$WORK/in/app/a.txt"
echo "bravo stored data for the damage test" > "$WORK/in/app/docs/b.txt"
cat > "$WORK/in/app/setup.sh" <<'SH'
for a in "$@"; do printf '[%s]' "$a"; done > "$MARKER.tmp"
mv "$MARKER.tmp" "$MARKER"
SH
printf 'Title=Demo Suite 2\nLicense=Terms\n{\nBe nice.\n}\nSetup=/bin/sh app/setup.sh\n' > "$WORK/script.txt"
make_sfx "$WORK/setup" -m0 --comment "$WORK/script.txt" -- app
echo "pw one" > "$WORK/pw"
make_sfx "$WORK/locked" -m3 --password-file "$WORK/pw" -- app
make_sfx "$WORK/hidden" -m3 --password-file "$WORK/pw" --encrypt-headers -- app

# run DIR OUT COMMAND...: no terminal at all; the exit code is printed.
run() {
  local dir=$1 out=$2; shift 2
  mkdir -p "$dir"
  local code=0
  (cd "$dir" && setsid -w "$@" </dev/null >"$out" 2>"$out.err") || code=$?
  echo "$code"
}
wait_file() {
  for _ in $(seq 1 100); do [ -s "$1" ] && return 0; sleep 0.1; done
  fail "never written: $1"
}

# 1. Help in each spelling: usage on standard output, the archive's title,
#    exit 0, nothing extracted, Setup not run.
export MARKER="$WORK/marker-help"
for opt in -h --help "/?"; do
  rm -rf "$WORK/h"
  expect_eq "$(run "$WORK/h" "$WORK/help.txt" "$WORK/setup" -s "$opt")" 0 "help $opt"
  head -1 "$WORK/help.txt" | grep -qxF "Demo Suite 2" || fail "help $opt: no title: $(head -3 "$WORK/help.txt")"
  for want in "Usage: setup" "--destination=DIR" "--overwrite=MODE" "--password-file=FILE" \
      "--list" "--test" "255  cancelled by the user" "3    damaged data"; do
    grep -qF -- "$want" "$WORK/help.txt" || fail "help $opt lacks: $want"
  done
  [ -z "$(ls -A "$WORK/h")" ] || fail "help $opt extracted: $(ls -A "$WORK/h")"
done
sleep 0.5
[ ! -e "$MARKER" ] || fail "help ran Setup"
expect_eq "$(run "$WORK/h" "$WORK/version.txt" "$WORK/setup" --version)" 0 "version"
grep -qF "Tarvix self-extracting module" "$WORK/version.txt" || fail "version: $(cat "$WORK/version.txt")"
# Help of an archive with encrypted headers asks nothing and shows no title.
expect_eq "$(run "$WORK/h" "$WORK/help2.txt" "$WORK/hidden" --help)" 0 "help, encrypted headers"
head -1 "$WORK/help2.txt" | grep -qF "Usage: hidden" || fail "help, encrypted headers: $(head -2 "$WORK/help2.txt")"

# 2. A refused option: standard error, code 7, nothing done.
for bad in "--overwrite=sometimes" "-d" "--password-file=$WORK/none"; do
  rm -rf "$WORK/b"
  expect_eq "$(run "$WORK/b" "$WORK/bad.txt" "$WORK/setup" -s "$bad")" 7 "refused $bad"
  grep -qF "setup: " "$WORK/bad.txt.err" || fail "refused $bad: no message on standard error"
  [ -z "$(ls -A "$WORK/b")" ] || fail "refused $bad extracted"
done

# 3. A destination in each spelling (relative ones to the current folder),
#    also as an unprivileged user: every file under it, nothing beside it.
chmod 755 "$WORK"
for spelling in "-d out/one" "-dout/one" "--destination=out/one" "--destination out/one"; do
  rm -rf "$WORK/d"; mkdir -p "$WORK/d"; chown 65534:65534 "$WORK/d"
  # shellcheck disable=SC2086
  code=$(run "$WORK/d" "$WORK/dest.txt" setpriv --reuid=65534 --regid=65534 --clear-groups \
    "$WORK/setup" -s $spelling)
  expect_eq "$code" 0 "destination $spelling"
  expect_eq "$(cat "$WORK/d/out/one/app/docs/b.txt")" "bravo stored data for the damage test" "destination $spelling"
  expect_eq "$(ls -A "$WORK/d")" "out" "destination $spelling: beside it"
done
# A value is never taken for the silent switch: without -s and without a
# terminal the run cannot ask where to install and says how to avoid it.
rm -rf "$WORK/v"
expect_eq "$(run "$WORK/v" "$WORK/v.txt" "$WORK/locked" -d "$WORK/v/s")" 2 "a value ending in /s"
grep -qF "Cannot ask where to install" "$WORK/v.txt" || fail "no-terminal install: $(cat "$WORK/v.txt")"
[ ! -e "$WORK/v/s" ] || fail "a value ending in /s made the run silent"

# 4. The list: sizes, marks, totals, the script's parts; nothing extracted.
rm -rf "$WORK/l"
expect_eq "$(run "$WORK/l" "$WORK/list.txt" "$WORK/setup" --list)" 0 "list"
grep -qE '^ +11 +11 +100%  [0-9-]+ [0-9:]+  .{10}    app/a.txt$' "$WORK/list.txt" || fail "list line: $(cat "$WORK/list.txt")"
grep -qE ' app/docs$' "$WORK/list.txt" || fail "list lacks the folder"
grep -qE '^ +[0-9]+ +[0-9]+ +[0-9]+%  3 files, 2 folders$' "$WORK/list.txt" || fail "list totals: $(cat "$WORK/list.txt")"
grep -qxF "License: yes" "$WORK/list.txt" || fail "list: license"
grep -qxF "Setup: /bin/sh app/setup.sh" "$WORK/list.txt" || fail "list: setup"
[ -z "$(ls -A "$WORK/l")" ] || fail "list extracted"
expect_eq "$(run "$WORK/l" "$WORK/list2.txt" "$WORK/locked" -l)" 0 "list, encrypted entries"
grep -qE '\* +app/a.txt$' "$WORK/list2.txt" || fail "encrypted mark: $(cat "$WORK/list2.txt")"
# Encrypted headers: the password is asked on the terminal.
mkdir -p "$WORK/l2"
term_start "$WORK/l2" "$WORK/hidden" --list
wait_for "Password:"
send "pw one" Enter
expect_eq "$(wait_exit)" 0 "list, encrypted headers"
screen_text | grep -qE ' app/docs/b.txt$' || { screen_text >&2; fail "list, encrypted headers"; }
[ -z "$(ls -A "$WORK/l2")" ] || fail "list extracted"

# 5. Test: 0 on a good archive, 3 on a damaged entry; nothing written.
rm -rf "$WORK/t"
expect_eq "$(run "$WORK/t" "$WORK/test.txt" "$WORK/setup" -s --test)" 0 "test"
grep -qxF "All OK" "$WORK/test.txt" || fail "test: $(cat "$WORK/test.txt")"
grep -qE "Testing app.docs.b\.txt" "$WORK/test.txt" || fail "test: $(cat "$WORK/test.txt")"
cp "$WORK/setup" "$WORK/damaged"
at=$(grep -obUaF "bravo stored" "$WORK/damaged" | tail -1 | cut -d: -f1)
printf 'X' | dd of="$WORK/damaged" bs=1 seek="$at" conv=notrunc status=none
expect_eq "$(run "$WORK/t" "$WORK/test3.txt" "$WORK/damaged" --test)" 3 "test, damaged"
grep -qE "CRC failed in app.docs.b\.txt" "$WORK/test3.txt" || fail "test, damaged: $(cat "$WORK/test3.txt")"
expect_eq "$(run "$WORK/t" "$WORK/test4.txt" "$WORK/locked" -t --password-file="$WORK/pw")" 0 "test, password file"
[ -z "$(ls -A "$WORK/t")" ] || fail "test wrote: $(ls -A "$WORK/t")"

# 6. Overwrite: the option beats the script's Overwrite=1; without it and
#    without a terminal the question ends the run with code 2, files kept.
printf 'Silent=1\nOverwrite=1\n' > "$WORK/script-ow.txt"
make_sfx "$WORK/ow" -m3 --comment "$WORK/script-ow.txt" -- app
check_overwrite() {  # options ; expected a.txt b.txt ; expected code
  local opts=$1 expect=$2 code=$3
  rm -rf "$WORK/o"; mkdir -p "$WORK/o/app/docs"
  echo old > "$WORK/o/app/a.txt"; touch -d 2001-01-01 "$WORK/o/app/a.txt"
  echo old > "$WORK/o/app/docs/b.txt"; touch -d 2099-01-01 "$WORK/o/app/docs/b.txt"
  local sfx=$WORK/ow; [ "$opts" = "none" ] && { sfx=$WORK/setup; opts=-s; }
  # shellcheck disable=SC2086
  expect_eq "$(run "$WORK/o" "$WORK/ow.txt" "$sfx" $opts)" "$code" "overwrite $opts"
  expect_eq "$(head -c 3 "$WORK/o/app/a.txt") $(head -c 3 "$WORK/o/app/docs/b.txt")" "$expect" "overwrite $opts"
}
check_overwrite "--overwrite=skip" "old old" 0
check_overwrite "-s --overwrite=older" "alp old" 0
check_overwrite "--overwrite=replace" "alp bra" 0
check_overwrite "none" "old old" 2
grep -qF "Cannot ask whether to replace app/a.txt" "$WORK/ow.txt" || fail "replace question: $(cat "$WORK/ow.txt")"
grep -qF -- "--overwrite=replace" "$WORK/ow.txt" || fail "replace question names no option"

# 7. Password file with no terminal; without it the run says what to give.
rm -rf "$WORK/p"
expect_eq "$(run "$WORK/p" "$WORK/pw.txt" "$WORK/locked" -s "--password-file=$WORK/pw")" 0 "password file"
expect_eq "$(cat "$WORK/p/app/a.txt")" "alpha text" "password file"
rm -rf "$WORK/p"
expect_eq "$(run "$WORK/p" "$WORK/pw2.txt" "$WORK/hidden" -s)" 2 "password without terminal"
grep -qF -- "--password-file=FILE" "$WORK/pw2.txt" || fail "password question: $(cat "$WORK/pw2.txt")"

# 8. "--": what follows reaches Setup unchanged; the module's options do not
#    (the silent switch stays, as Setup programs have always seen it).
export MARKER="$WORK/marker-tail"
rm -rf "$WORK/s"
expect_eq "$(run "$WORK/s" "$WORK/tail.txt" "$WORK/setup" -s -d inst --overwrite=replace -- -d x "two words" --list)" \
  0 "tail"
wait_file "$MARKER"
expect_eq "$(cat "$MARKER")" "[-s][-d][x][two words][--list]" "Setup's arguments"
[ -e "$WORK/s/inst/app/a.txt" ] || fail "tail: not extracted into inst"
# After "--" the silent switch is Setup's, not the module's.
rm -rf "$WORK/s"
expect_eq "$(run "$WORK/s" "$WORK/tail2.txt" "$WORK/setup" -- /s)" 2 "switch after --"
echo "module_options: ok"
