#!/usr/bin/env bash
# kavpack with the inputs and outputs a publisher meets: special files and
# links left out with a warning that names them, odd names shown escaped,
# unreadable inputs refused before packing (as an unprivileged user), the
# output's own volumes never packed, and a full disk or an interruption
# leaving nothing under the output's names.
# Usage: pack_inputs.sh KAVSFX KAVPACK
set -u
KAVSFX=$(realpath "$1")
KAVPACK=$(realpath "$2")
work=$(mktemp -d /tmp/kavpack-inputs.XXXXXX)
mounted=""
cleanup() {
  [ -n "$mounted" ] && umount "$mounted"
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
# What this machine cannot do fails the test script's runs (KAV_REQUIRE_ALL);
# a hand run says what it left out.
missing() {
  if [ -n "${KAV_REQUIRE_ALL:-}" ]; then fail "$1"; else echo "not tested: $1"; fi
}

# --- Odd inputs: what is packed, what is left out and said so -------------
mkdir -p in/empty in/real names
printf 'data\n' > in/real/a.txt
printf 'latin\n' > $'in/caf\xe9'
ln -s real/a.txt in/file-link
ln -s /dev/null in/device-link
ln -s nowhere in/dangling
ln -s loop in/loop
mkfifo in/fifo
if command -v python3 >/dev/null; then
  python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' in/sock
else
  missing "python3 for a socket input"
fi
timeout 60 "$KAVPACK" create -o odd.kav in 2>err.txt
status=$?
[ "$status" -eq 0 ] || fail "odd inputs: status $status: $(cat err.txt)"
expected=(
  'warning: storing in/caf\xe9 as in/café (the name is not UTF-8)'
  'warning: skipping in/dangling: link that leads nowhere'
  'warning: skipping in/device-link: not a regular file or folder'
  'warning: skipping in/fifo: not a regular file or folder'
  'warning: skipping in/loop: link that leads nowhere'
)
[ -e in/sock ] && expected+=('warning: skipping in/sock: not a regular file or folder')
for line in "${expected[@]}"; do
  grep -qF -- "kavpack: $line" err.txt || fail "no warning '$line' in: $(cat err.txt)"
done
[ "$(wc -l <err.txt)" -eq "${#expected[@]}" ] || fail "other lines than the warnings: $(cat err.txt)"
"$KAVPACK" test odd.kav >/dev/null || fail "the archive of odd inputs does not test good"
"$KAVPACK" extract -C x odd.kav >/dev/null || fail "extract the odd inputs"
[ "$(cat x/in/file-link 2>/dev/null)" = data ] || fail "a link to a file is not packed as the file"
[ "$(cat x/in/café 2>/dev/null)" = latin ] || fail "the non-UTF-8 name is not extracted as it was stored"
cmp -s in/real/a.txt x/in/real/a.txt || fail "in/real/a.txt differs after extraction"
[ -d x/in/empty ] || fail "the empty folder is missing"
[ "$(find x -mindepth 1 | wc -l)" -eq 6 ] || fail "extracted more or less than packed: $(find x)"

# Names that would drive a terminal or split a line are shown escaped, in
# the warnings and in the listing.
printf n > "names/new
line"
printf e > $'names/esc\e[31mred'
"$KAVPACK" create -o names.kav names 2>err.txt || fail "names: $(cat err.txt)"
grep -qF 'kavpack: warning: names/new\x0aline: control character' err.txt || fail "newline name: $(cat err.txt)"
grep -qF 'kavpack: warning: names/esc\x1b[31mred: control character' err.txt || fail "escape name: $(cat err.txt)"
"$KAVPACK" list names.kav >list.txt || fail "list names"
grep -qF 'names\new\x0aline [-]' list.txt || fail "listing of the newline name: $(cat list.txt)"
grep -qF 'names\esc\x1b[31mred [-]' list.txt || fail "listing of the escape name: $(cat list.txt)"
grep -q $'\e' err.txt list.txt && fail "an escape character reached the terminal"

# --- The output among the inputs -------------------------------------------
mkdir self1 self2
head -c 6000 /dev/urandom > self1/data
cp self1/data self2/data
: > err.txt
for run in 1 2; do
  "$KAVPACK" create -m0 -o self1/out.kav self1 2>>err.txt || fail "run $run into its own folder"
  "$KAVPACK" create -m0 --volume-size 2k -o self2/set self2 2>>err.txt || fail "run $run of a set into its own folder"
done
"$KAVPACK" list self1/out.kav >list.txt || fail "list self1/out.kav"
grep -qF 'self1\data [-]' list.txt || fail "the archive in its own folder lacks its input"
grep -qF 'self1\out.kav' list.txt && fail "the archive packed itself"
"$KAVPACK" list self2/set.part1.kav >list.txt || fail "list self2/set.part1.kav"
grep -qF 'self2\data' list.txt || fail "the set in its own folder lacks its input"
grep -qF 'self2\set.part' list.txt && fail "the set packed its own volumes"
# A shorter set made over a longer one names the volumes it left.
"$KAVPACK" create -m0 --volume-size 4k -o self2/set self2/data 2>err2.txt || fail "a shorter set"
grep -qxF "kavpack: warning: self2/set.part3.kav and 1 more are left from an earlier, longer set; not part of this one" err2.txt ||
  fail "no word of the earlier set's volumes: $(cat err2.txt) $(ls self2)"
for name in self1/out.kav self2/set.part1.kav self2/set.part4.kav; do
  grep -qF "kavpack: warning: skipping $name: it is the output" err.txt || fail "no word of $name left out: $(cat err.txt)"
done

# --- Unreadable inputs, read-only output folders: an unprivileged user -----
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  AS=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 755 "$work"
  mkdir -p priv/tree/sub priv/out
  printf s > priv/tree/secret
  printf f > priv/tree/sub/f
  chown 65534:65534 priv/out
  # what is made unreadable | the line kavpack must give
  while IFS='|' read -r path message; do
    chmod 000 "$path"
    "${AS[@]}" "$KAVPACK" create -o priv/out/x.kav priv/tree 2>err.txt
    status=$?
    chmod 755 "$path"
    [ "$status" -eq 1 ] || fail "unreadable $path: status $status"
    [ "$(cat err.txt)" = "kavpack: $message" ] || fail "unreadable $path: '$(cat err.txt)'"
    [ -z "$(ls -A priv/out)" ] || fail "unreadable $path: left $(ls -A priv/out)"
  done <<'EOF'
priv/tree/secret|cannot read priv/tree/secret: Permission denied
priv/tree/sub|cannot read folder priv/tree/sub: Permission denied
EOF
  chmod 555 priv/out
  "${AS[@]}" "$KAVPACK" create -o priv/out/x.kav priv/tree 2>err.txt && fail "a read-only folder took the output"
  grep -qF 'kavpack: cannot create priv/out/x.kav: Permission denied' err.txt || fail "read-only output: $(cat err.txt)"
  "${AS[@]}" "$KAVPACK" create -o priv/none/x.kav priv/tree 2>err.txt && fail "a missing folder took the output"
  grep -qF 'kavpack: cannot create priv/none/x.kav: No such file or directory' err.txt || fail "missing folder: $(cat err.txt)"
else
  missing "root and setpriv, to run kavpack as an unprivileged user"
fi

# --- A full disk: a clear line, status 1, nothing left ---------------------
mkdir full
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=1m tmpfs full 2>/dev/null; then
  mounted=$work/full
  head -c 3000000 /dev/urandom > big.bin
  for options in "-m0" "-m1" "-m0 --volume-size 300k" "-m0 --sfx $KAVSFX"; do
    # shellcheck disable=SC2086
    "$KAVPACK" create $options -o full/a.kav big.bin 2>err.txt
    status=$?
    [ "$status" -eq 1 ] || fail "full disk ($options): status $status"
    grep -qE '^kavpack: cannot write (full/a.kav|volume [0-9]+ of full/a.kav): No space left on device$' err.txt ||
      fail "full disk ($options): $(cat err.txt)"
    [ -z "$(ls -A full)" ] || fail "full disk ($options) left: $(ls -A full)"
  done
  printf 'the archive before\n' > full/keep.kav
  "$KAVPACK" create -m0 -o full/keep.kav big.bin 2>/dev/null && fail "full disk: replaced an archive"
  [ "$(cat full/keep.kav)" = "the archive before" ] || fail "full disk: the archive it was to replace changed"
  [ "$(ls -A full)" = keep.kav ] || fail "full disk: replacing left $(ls -A full)"
else
  missing "root and tmpfs, for a full disk"
fi

# --- SIGTERM while a volume set is being written --------------------------
mkdir -p term/in term/out
for f in 1 2; do
  awk -v s="$f" 'BEGIN { srand(s); for (i = 0; i < 200000; i++) printf "%d line %d of text %d\n", int(rand() * 100000), i, s }' >term/in/t$f.txt
done
"$KAVPACK" create -m5 -j1 --volume-size 200k -o term/out/o.kav term/in &
pid=$!
# The second volume's temporary file: the first is done, packing goes on.
for _ in $(seq 1 600); do
  compgen -G 'term/out/.o.kav.kavpack-*-1.tmp' >/dev/null && break
  sleep 0.05
done
if kill -TERM "$pid" 2>/dev/null; then
  wait "$pid"
  status=$?
  [ "$status" -eq 143 ] || fail "SIGTERM: status $status"
  [ -z "$(ls -A term/out)" ] || fail "SIGTERM left: $(ls -A term/out)"
else
  wait "$pid"
  fail "the set was written before it could be interrupted"
fi

[ "$fails" -eq 0 ] && echo "pack_inputs: all passed"
exit $((fails > 0))
