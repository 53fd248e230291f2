#!/usr/bin/env bash
# The POSIX module in the surroundings users start it in: a disk that fills
# up (the destination's or the temporary folder's), a file-size limit,
# closed standard descriptors, a log reader that goes away, destinations
# whose names do not fit. Needs root for the small file systems (mount).
. "$(dirname "$0")/lib.bash"

MOUNTS=()
cleanup_mounts() {
  local m
  for m in "${MOUNTS[@]}"; do umount "$m" 2>/dev/null || true; done
  cleanup
}
trap cleanup_mounts EXIT
# small_disk DIR: a 1 MB file system at DIR.
small_disk() {
  mkdir -p "$1"
  mount -t tmpfs -o size=1m tmpfs "$1" || fail "cannot mount a small file system at $1 (run as root)"
  MOUNTS+=("$1")
}
# Random data: the packed entry stays as large as the file, and a cut copy
# cannot pass for the whole one.
mkdir -p "$WORK/in/app"
head -c 3000000 /dev/urandom > "$WORK/in/app/big.bin"
echo "small text" > "$WORK/in/app/a.txt"
printf 'grep SigIgn /proc/self/status > "$MARKER"\n' > "$WORK/in/app/setup.sh"
make_sfx "$WORK/plain" -m0 -- app
printf 'TempMode\nSetup=sh app/setup.sh\n' > "$WORK/temp.txt"
make_sfx "$WORK/temp" -m0 --comment "$WORK/temp.txt" -- app
printf 'Silent=2\n' > "$WORK/shown.txt"
make_sfx "$WORK/shown" -m0 --comment "$WORK/shown.txt" -- app

# ---- 1. A full disk, a file-size limit -----------------------------------------
# Each case: the run fails with the write-error code and names the file and
# the full disk once on standard error; no partial big.bin, no temporary file;
# a file that was to be replaced keeps its old contents. (A file-size limit
# sends SIGXFSZ, which would end the run on the spot.)
# case | how the module is run (in $dir, no terminal)
full_cases=(
  "disk|$WORK/plain -s"
  "disk, replacing|$WORK/plain -s --overwrite=replace"
  "size limit, replacing|ulimit -f 1000; $WORK/plain -s --overwrite=replace"
)
n=0
for c in "${full_cases[@]}"; do
  name=${c%%|*} command=${c#*|}
  n=$((n + 1)); dir="$WORK/full$n"
  if [[ $name == disk* ]]; then small_disk "$dir"; else mkdir -p "$dir"; fi
  mkdir -p "$dir/app"
  [[ $name != *replacing ]] || echo "old contents" > "$dir/app/big.bin"
  set +e
  (cd "$dir" && setsid bash -c "$command" </dev/null >"$dir.out" 2>"$dir.err")
  code=$?
  set -e
  expect_eq "$code" 5 "$name: exit code"
  expect_eq "$(grep -c 'Write error in the file app/big.bin. Probably the disk is full' "$dir.err")" 1 \
    "$name: the error on standard error ($(cat "$dir.err"))"
  if [[ $name == *replacing ]]; then
    expect_eq "$(cat "$dir/app/big.bin")" "old contents" "$name: the replaced file"
  else
    [ ! -e "$dir/app/big.bin" ] || fail "$name: a partial big.bin was left"
  fi
  [ -z "$(find "$dir" -name '.kav*')" ] || fail "$name: a temporary file was left: $(ls -A "$dir/app")"
  [ "$(cat "$dir/app/a.txt")" = "small text" ] || fail "$name: the file before is missing"
done

# On a terminal the user is offered Retry; Cancel ends the run the same way.
small_disk "$WORK/fullterm"
term_start "$WORK/fullterm" "$WORK/plain" -s
wait_for "Probably the disk is full"
wait_for "[R]etry or [C]ancel?"
send c Enter
expect_eq "$(wait_exit)" 5 "full disk on a terminal"
[ ! -e "$WORK/fullterm/app/big.bin" ] || fail "full disk on a terminal: a partial big.bin was left"

# The temporary folder's disk is full: no Setup, no folder left behind.
small_disk "$WORK/tmpfull"
mkdir -p "$WORK/tempcwd"
set +e
(cd "$WORK/tempcwd" && MARKER="$WORK/setup-ran" TMPDIR="$WORK/tmpfull" setsid "$WORK/temp" -s \
  </dev/null >"$WORK/tempfull.out" 2>&1)
code=$?
set -e
expect_eq "$code" 5 "full temporary folder"
grep -qF "Probably the disk is full" "$WORK/tempfull.out" || fail "full temporary folder: $(cat "$WORK/tempfull.out")"
[ -z "$(ls -A "$WORK/tmpfull")" ] || fail "the temporary folder was left: $(ls -A "$WORK/tmpfull")"
[ ! -e "$WORK/setup-ran" ] || fail "Setup ran after a failed extraction"

# With room, Setup runs, and with the signal actions of a fresh program: the
# module's own catching of SIGPIPE and SIGXFSZ must not reach it as ignored.
mkdir -p "$WORK/tmpok"
(cd "$WORK/tempcwd" && MARKER="$WORK/setup-ran" TMPDIR="$WORK/tmpok" setsid "$WORK/temp" -s \
  </dev/null >"$WORK/tempok.out" 2>&1) || fail "temporary folder with room: $(cat "$WORK/tempok.out")"
ignored=$(awk '{print $2}' "$WORK/setup-ran")
(( (0x$ignored >> 12 & 1) == 0 && (0x$ignored >> 24 & 1) == 0 )) || fail "Setup started with SIGPIPE or SIGXFSZ ignored: $ignored"
[ -z "$(ls -A "$WORK/tmpok")" ] || fail "the temporary folder was left: $(ls -A "$WORK/tmpok")"

# ---- 2. Closed standard descriptors ----------------------------------------------
# The files the run opens must not become its standard output or error: what
# the log writes would go into them. (Silent=2 shows the log.)
mkdir -p "$WORK/closed"
(cd "$WORK/closed" && KAVSFX_TEST_DELAY_MS=100 exec setsid "$WORK/shown" <&- >&- 2>&-) &
pid=$!
for _ in $(seq 1 100); do [ -e "$WORK/closed/app/big.bin" ] && break; sleep 0.05; done
held=$(ls -l /proc/$pid/fd/0 /proc/$pid/fd/1 /proc/$pid/fd/2 2>&1 || true)
set +e; wait "$pid"; code=$?; set -e
[ -e "$WORK/closed/app/big.bin" ] || fail "closed descriptors: nothing extracted"
grep -q "$WORK" <<<"$held" && fail "closed descriptors: a file of the run took a standard one: $held"
grep -q /dev/null <<<"$held" || fail "closed descriptors: not seen during the run: $held"
expect_eq "$code" 0 "closed descriptors"
cmp -s "$WORK/closed/app/big.bin" "$WORK/in/app/big.bin" || fail "closed descriptors: big.bin differs"

# ---- 3. The log's reader goes away -------------------------------------------------
# Without a terminal (the log shown by Silent=2) and on one (prompts on the
# terminal, the log into the pipe): the run goes on to the end.
mkdir -p "$WORK/pipe1"
set +e
(cd "$WORK/pipe1" && KAVSFX_TEST_DELAY_MS=20 setsid "$WORK/shown" </dev/null 2>/dev/null | head -1 >/dev/null
 echo "${PIPESTATUS[0]}" > "$WORK/pipe1.code")
set -e
expect_eq "$(cat "$WORK/pipe1.code")" 0 "closed pipe without a terminal"
cmp -s "$WORK/pipe1/app/big.bin" "$WORK/in/app/big.bin" || fail "closed pipe: big.bin not extracted whole"

mkdir -p "$WORK/pipe2"
term_start "$WORK/pipe2" "KAVSFX_TEST_DELAY_MS=20 '$WORK/plain' | true; echo \${PIPESTATUS[0]} > '$WORK/pipe2.code'"
wait_for "Destination folder"
send Enter
wait_for "[C]ancel?"
send Enter
wait_exit >/dev/null
expect_eq "$(cat "$WORK/pipe2.code")" 0 "closed pipe on a terminal"
cmp -s "$WORK/pipe2/app/big.bin" "$WORK/in/app/big.bin" || fail "closed pipe on a terminal: big.bin not whole"

# ---- 4. Destinations that cannot be used ------------------------------------------
long=$WORK/deep
for _ in $(seq 1 8); do long=$long/$(printf 'd%.0s' $(seq 1 200)); done
component=$WORK/$(printf 'x%.0s' $(seq 1 300))
mkdir -p "$WORK/ro"
chmod 755 "$WORK" "$WORK/plain"; chmod 555 "$WORK/ro"
# case | run as | folder to start in | destination (none: the folder started in) | exit code | text in the output
dest_cases=(
  "name over 1023 bytes|root|$WORK/dest|$long|7|too long"
  "component over 255 bytes|root|$WORK/dest|$component|1|folder is not accessible"
  "an existing file|root|$WORK/dest|$WORK/in/app/a.txt|1|folder is not accessible"
  "below an existing file|root|$WORK/dest|$WORK/in/app/a.txt/sub|1|folder is not accessible"
  "below a read-only folder|nobody|$WORK/ro||9|Cannot create app"
  "a new one in a read-only folder|nobody|$WORK/dest|$WORK/ro/sub|1|folder is not accessible"
)
for c in "${dest_cases[@]}"; do
  IFS='|' read -r name who start dest want text <<<"$c"
  mkdir -p "$WORK/dest"
  args=(-s)
  [ -z "$dest" ] || args+=(-d "$dest")
  runner=()
  [ "$who" = root ] || runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  set +e
  (cd "$start" && "${runner[@]}" setsid "$WORK/plain" "${args[@]}" </dev/null >"$WORK/dest.out" 2>&1)
  code=$?
  set -e
  expect_eq "$code" "$want" "$name"
  grep -qF "$text" "$WORK/dest.out" || fail "$name: $(cut -c1-300 "$WORK/dest.out")"
  [ -z "$(find "$WORK/dest" "$WORK/ro" -mindepth 1)" ] && [ ! -e "$WORK/deep" ] || fail "$name: something was extracted"
  [ "$(cat "$WORK/in/app/a.txt")" = "small text" ] || fail "$name: the file in the way changed"
done

# Typed at the prompt: refused and asked again, not cut to another folder.
mkdir -p "$WORK/typed"
term_start "$WORK/typed" "$WORK/plain"
wait_for "Destination folder"
send -l "$long"
send Enter
wait_for "too long"
send "$WORK/typed/ok" Enter
wait_for "[C]ancel?"
send Enter
expect_eq "$(wait_exit)" 0 "a typed destination after a long one"
[ -s "$WORK/typed/ok/app/big.bin" ] || fail "not extracted into the second folder"
[ ! -e "$WORK/deep" ] || fail "a cut destination was made"

# ---- 5. Ctrl-Z at the password prompt ------------------------------------------------
# Stopped, the shell's terminal echoes again; after `fg` the password is still
# not shown, and it is taken.
echo "s3cret pass" > "$WORK/pw"
make_sfx "$WORK/locked" -m1 --password-file "$WORK/pw" -- app/a.txt
mkdir -p "$WORK/susp"
term_start "$WORK/susp" bash --norc --noprofile --noediting -i
tty=$(tmux display-message -p -t "$SESSION" '#{pane_tty}')
# echo_is on|off: waits (up to 10 s) until the terminal's echo is so.
echo_is() {
  local want=" echo " got
  [ "$1" = on ] || want=" -echo "
  for _ in $(seq 1 100); do
    got=$(stty -F "$tty" -a)
    grep -qF -- "$want" <<<" $got " && return 0
    sleep 0.1
  done
  fail "the terminal's echo is not $1: $got"
}
send "'$WORK/locked' -s" Enter
wait_for "Password:"
echo_is off
send C-z
wait_for "Stopped"
echo_is on
send "fg" Enter
echo_is off
send "s3cret pass" Enter
send 'echo "code=$?"' Enter
wait_for "code=0"
screen_text | grep -qF "s3cret" && fail "the password was shown after fg"
[ "$(cat "$WORK/susp/app/a.txt")" = "small text" ] || fail "not extracted after fg"

# ---- 6. The terminal goes away while a prompt waits ----------------------------------
# The read fails instead of waiting: a cancel, nothing extracted, no process left.
# (The shell ignores the hangup so that it can record the module's code.)
mkdir -p "$WORK/hup"
rm -f "$WORK/hup.code"
tmux kill-session -t "$SESSION" 2>/dev/null || true
tmux new-session -d -s "$SESSION" -x 80 -y 24 \
  "cd '$WORK/hup' && trap '' HUP; '$WORK/plain'; echo \$? > '$WORK/hup.code'"
wait_for "Destination folder"
tmux kill-session -t "$SESSION"
for _ in $(seq 1 100); do [ -s "$WORK/hup.code" ] && break; sleep 0.1; done
expect_eq "$(cat "$WORK/hup.code" 2>/dev/null)" 255 "terminal closed at a prompt"
[ -z "$(ls -A "$WORK/hup")" ] || fail "extracted after the terminal closed"

# ---- 7. Names in any locale ------------------------------------------------------------
# The module writes the archive's UTF-8 names whatever the locale says, and
# shows them as they are. (A Latin-1 locale is made when the system can.)
mkdir -p "$WORK/in/names"
names=("Привет мир.txt" "日本語のファイル名.txt" "😀🎉 party.txt")
for f in "${names[@]}"; do echo "$f" > "$WORK/in/names/$f"; done
make_sfx "$WORK/names" -m1 -- names
printf 'Silent=2\n' > "$WORK/names.txt"
make_sfx "$WORK/names-shown" -m1 --comment "$WORK/names.txt" -- names
mkdir -p "$WORK/locale"
localedef -i en_US -f ISO-8859-1 "$WORK/locale/en_US.ISO-8859-1" >/dev/null 2>&1 || true
for loc in "LANG=C" "LC_ALL=C.UTF-8" "LC_ALL=en_US.ISO-8859-1"; do
  dir="$WORK/loc-${loc#*=}"
  mkdir -p "$dir"
  (cd "$dir" && env -u LANG -u LC_ALL -u LC_CTYPE LOCPATH="$WORK/locale" "$loc" \
    setsid "$WORK/names-shown" </dev/null >"$dir.out" 2>&1) || fail "$loc: $(cat "$dir.out")"
  for f in "${names[@]}"; do
    expect_eq "$(cat "$dir/names/$f" 2>/dev/null)" "$f" "$loc: extracted under its UTF-8 name"
    grep -qF "Extracting names/$f" "$dir.out" || fail "$loc: the log does not show $f: $(cat "$dir.out")"
  done
done

echo "posix_surroundings: ok"
