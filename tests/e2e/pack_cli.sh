#!/usr/bin/env bash
# kavpack's command line: help, one-line errors with a non-zero status, no
# output left after a failure, volume and self-extractor names, listing,
# passwords only from a file, reproducible bytes.
# Usage: pack_cli.sh KAVSFX KAVPACK
set -u
KAVPACK=$(realpath "$2")
work=$(mktemp -d /tmp/kavpack-e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

mkdir -p in/sub/empty
printf 'hello\n' > in/a.txt
head -c 5000 /dev/urandom > in/sub/b.bin
: > in/sub/zero
printf 'Title=Test\r\n' > comment.txt
{ printf 'MZ'; head -c 3000 /dev/urandom | tr -d 'K'; } > stub

# --help names every option.
help=$("$KAVPACK" --help) || fail "--help status"
for opt in -o -C -m0 -m1 -m5 --solid --ppmd --filter --sfx --comment -p --password-file \
           --encrypt-headers --crypt-version --volume-size --old-naming --times --reproducible -v; do
  grep -q -- "$opt" <<<"$help" || fail "--help does not mention $opt"
done
# It fits a terminal of 80 columns (the modules' paths at its end are this
# machine's, not the text's).
wide=$(sed '/^Modules for --sfx:/,$d' <<<"$help" | awk 'length > 80')
[ -z "$wide" ] || fail "--help is wider than 80 columns: $wide"

# Errors: one line on stderr, non-zero status, nothing written.
check_error() {
  local expect_status=$1; shift
  "$KAVPACK" "$@" >out.txt 2>err.txt
  local status=$?
  [ "$status" -eq "$expect_status" ] || fail "status $status (want $expect_status) for: $*"
  [ "$(wc -l <err.txt)" -eq 1 ] || fail "not one error line for: $* ($(cat err.txt))"
  [ ! -s out.txt ] || fail "output on stdout for: $*"
}
check_error 2 create -o x.kav
check_error 2 create in
check_error 2 create -m9 -o x.kav in
check_error 2 create --password secret -o x.kav in
check_error 2 create -psecret -o x.kav in
check_error 2 create --crypt-version 30 --password-file comment.txt -o x.kav in
check_error 2 create --volume-size 10q -o x.kav in
check_error 2 create --encrypt-headers -o x.kav in
check_error 2 frobnicate
check_error 1 create -o x.kav in missing-input
check_error 1 create --volume-size 30 -o x.kav in
# Files named by options that cannot be used are mistakes of the command line.
: > empty.pw
for bad in "--comment missing.txt" "--comment in" "--password-file missing" "--password-file empty.pw" \
           "--password-file in" "--sfx missing" "--sfx in" "--sfx comment.txt"; do
  # shellcheck disable=SC2086
  check_error 2 create $bad -o x.kav in
done
grep -q "module comment.txt is not a program" err.txt || fail "a text file as module: $(cat err.txt)"
check_error 1 list comment.txt
check_error 2 list --password-file empty.pw comment.txt
check_error 2 test --password-file missing comment.txt
grep -q secret err.txt && fail "an error line repeats a password"
ls -A | grep -E 'x\.kav|kavpack-.*\.tmp' && fail "a failed run left files behind"

# A plain archive and its listing.
"$KAVPACK" create -m0 --comment comment.txt -o plain.kav in || fail "create plain"
list=$("$KAVPACK" list plain.kav) || fail "list plain"
for name in 'in\\a.txt' 'in\\sub\\b.bin' 'in\\sub\\zero' 'in\\sub\\empty'; do
  grep -qF -- "${name//\\\\/\\}" <<<"$list" || fail "list misses $name"
done
grep -q "Comment: 12 bytes" <<<"$list" || fail "list misses the comment"
# A comment and a module given as pipes are read once, and whole.
"$KAVPACK" create -m0 --comment <(cat comment.txt) --sfx <(cat stub) -o piped in 2>err.txt || fail "pipes: $(cat err.txt)"
"$KAVPACK" list piped | grep -q "Comment: 12 bytes" || fail "the piped comment was lost"
cmp -s -n "$(stat -c %s stub)" stub piped || fail "the piped module was not written whole"

# Volumes, both namings; a self-extractor's first volume.
"$KAVPACK" create -m0 --volume-size 2k -o set.kav in || fail "create newer set"
[ -f set.part1.kav ] && [ -f set.part2.kav ] && [ -f set.part3.kav ] || fail "newer volume names: $(ls)"
"$KAVPACK" create -m0 --volume-size 2k --old-naming -o old.kav in || fail "create older set"
[ -f old.kav ] && [ -f old.k00 ] && [ -f old.k01 ] || fail "older volume names: $(ls)"
"$KAVPACK" create -m0 --sfx stub --volume-size 6k -o setup.exe in || fail "create sfx set"
[ -x setup.part1.exe ] && [ -f setup.part2.kav ] || fail "sfx volume names: $(ls)"
[ -x setup.part2.kav ] && fail "a later volume is executable"
"$KAVPACK" list setup.part1.exe | grep -q "self-extractor" || fail "list of the sfx volume"

# Password from a file; the list of encrypted headers needs it.
printf 'pass word\n' > pw.txt
"$KAVPACK" create -m0 --password-file pw.txt --encrypt-headers -o enc.kav in || fail "create encrypted"
grep -q "pass word" enc.kav && fail "password stored in clear"
"$KAVPACK" list --password-file pw.txt enc.kav | grep -q 'a.txt' || fail "list encrypted headers"
printf 'wrong\n' > bad.txt
"$KAVPACK" list --password-file bad.txt enc.kav >/dev/null 2>&1 && fail "wrong password accepted"

# SOURCE_DATE_EPOCH: the same bytes twice, even with a password.
SOURCE_DATE_EPOCH=1600000000 "$KAVPACK" create --password-file pw.txt -o r1.kav in || fail "create r1"
SOURCE_DATE_EPOCH=1600000000 "$KAVPACK" create --password-file pw.txt -o r2.kav in || fail "create r2"
cmp -s r1.kav r2.kav || fail "SOURCE_DATE_EPOCH output differs"

# -p asks twice on the terminal without echo; the password never shows.
if command -v python3 >/dev/null; then
  cat > drive_terminal.py <<'PY'
import os, pty, sys
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
seen = b''
def expect(text):
    global seen
    while text not in seen:
        chunk = os.read(fd, 100)
        if not chunk:
            return
        seen += chunk
expect(b'Password: ')
os.write(fd, b'tty secret\n')
expect(b'Repeat password: ')
os.write(fd, b'tty secret\n')
try:
    while True:
        chunk = os.read(fd, 100)
        if not chunk:
            break
        seen += chunk
except OSError:
    pass
_, status = os.waitpid(pid, 0)
sys.stdout.write(seen.decode('latin-1'))
sys.exit(os.WEXITSTATUS(status))
PY
  python3 drive_terminal.py "$KAVPACK" create -p -o tty.kav in >tty.out || fail "create -p"
  grep -q "tty secret" tty.out && fail "-p echoed the password"
  printf 'tty secret\n' | "$KAVPACK" list --password-file - tty.kav | grep -q encrypted || fail "-p password"
else
  # The test script requires every tool; only a hand run may go without it.
  [ -n "${KAV_REQUIRE_ALL:-}" ] && fail "python3 missing: -p cannot be tested"
  echo "python3 missing: -p not tested"
fi

# Progress: a line redrawn in place on a terminal, taken off at the end;
# nothing with -q or when standard error is not a terminal.
head -c 300000 /dev/urandom > big.bin
script -qec "'$KAVPACK' create -m1 -o prog.kav big.bin in" /dev/null >prog.out || fail "create on a terminal"
grep -q '% [0-9.]* [KM]*i*B of 298 KiB' prog.out || fail "no progress line: $(od -c prog.out | head -5)"
[ "$(tail -c 4 prog.out | od -An -c | tr -d ' ')" = '\r033[K' ] || fail "progress line left on the screen"
script -qec "'$KAVPACK' create -q -m1 -o prog2.kav big.bin in" /dev/null >prog.out || fail "create -q"
[ ! -s prog.out ] || fail "-q printed: $(cat prog.out)"
"$KAVPACK" create -m1 -o prog3.kav big.bin in 2>prog.err || fail "create without a terminal"
[ ! -s prog.err ] || fail "progress without a terminal: $(cat prog.err)"

# One large file moves the line while it is packed (the LZ search and the
# text model both tell), not only when it is done.
awk 'BEGIN { for (i = 0; i < 1500000; i++) printf "%d line of text %d\n", i * 7919 % 100003, i }' > large.txt
for level in -m3 -m5; do
  script -qec "'$KAVPACK' create $level -j1 -o large.kav large.txt" /dev/null >prog.out || fail "create $level large"
  grep -aqE $'\r''[1-9][0-9]?% ' prog.out || fail "$level: the line did not move within the file: $(tr '\r' '\n' <prog.out | head -5)"
done

# Ctrl-C while the line is shown: the run ends by the signal, leaves no
# archive and takes the line off, so the shell's prompt starts clean.
rm -f large.kav
script -qec "exec '$KAVPACK' create -m5 -j1 -o large.kav large.txt" /dev/null >prog.out &
scriptPid=$!
for _ in $(seq 1 300); do grep -aqE $'\r''[1-9][0-9]?% ' prog.out && break; sleep 0.1; done
packPid=$(pgrep -P "$scriptPid" | head -1)
if [ -n "$packPid" ]; then
  kill -INT "$packPid"
  wait "$scriptPid"
  [ ! -e large.kav ] || fail "an interrupted run left its archive"
  ls -a | grep -q 'large\.kav\.' && fail "an interrupted run left a temporary file: $(ls -a)"
  [ "$(tail -c 4 prog.out | od -An -c | tr -d ' ')" = '\r033[K' ] || fail "Ctrl-C left the line on the screen: $(tail -c 60 prog.out | od -c)"
else
  wait "$scriptPid"
  fail "the large file was packed before it could be interrupted"
fi

[ "$fails" -eq 0 ] && echo "pack_cli: all passed"
exit $((fails > 0))
