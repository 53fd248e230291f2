#!/usr/bin/env bash
# A destination that already holds links, a FIFO and a hard link, run on a
# terminal by an unprivileged user: the run ends (the FIFO is never opened,
# not even to show its size at the replace prompt), nothing outside the
# destination changes, and replaced names become plain files.
. "$(dirname "$0")/lib.bash"

# Unprivileged where the test runs as root (the sessions do); the user must
# reach the scratch folder.
AS=()
if [ "$(id -u)" = 0 ]; then
  command -v setpriv >/dev/null || fail "setpriv is needed to run as an unprivileged user"
  AS=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 755 "$WORK"
fi

mkdir -p "$WORK/in/app/sub"
head -c 300000 /dev/urandom > "$WORK/in/app/pipe"   # more than a pipe holds
echo "new note" > "$WORK/in/app/note"
echo "new shared" > "$WORK/in/app/shared"
echo "new x" > "$WORK/in/app/sub/x"
echo "new ok" > "$WORK/in/app/ok"
make_sfx "$WORK/setup" -m0 -- app
chmod 755 "$WORK/setup"

outside="$WORK/outside"
mkdir -p "$outside/dir" "$WORK/run/app"
echo "secret" > "$outside/secret"
echo "shared copy" > "$outside/shared"
mkfifo "$WORK/run/app/pipe"
ln -s "$outside/secret" "$WORK/run/app/note"
ln -s "$outside/dir" "$WORK/run/app/sub"
ln "$outside/shared" "$WORK/run/app/shared"   # a hard link into the outside file
if [ ${#AS[@]} -gt 0 ]; then chown -R 65534:65534 "$WORK/run" "$outside"; fi
snapshot() { (cd "$outside" && find . -printf '%p %y %m %s %T@\n' | sort && cat secret shared); }
before=$(snapshot)

term_start "$WORK/run" "${AS[*]}" "$WORK/setup" -s
wait_for "[C]ancel?"   # note, a link: a taken name like any other
screen_text | grep -qF "$WORK/run/app/note" || screen_text | grep -qF "app/note" || fail "prompt not about the link"
send a Enter
code=$(wait_exit)
expect_eq "$code" 9 "exit code"
expect_eq "$(snapshot)" "$before" "the outside folder"
[ -p "$WORK/run/app/pipe" ] || fail "the FIFO was replaced"
[ -L "$WORK/run/app/sub" ] || fail "the folder link was replaced"
for f in note shared; do
  [ -f "$WORK/run/app/$f" ] && [ ! -L "$WORK/run/app/$f" ] || fail "$f is no plain file"
  expect_eq "$(cat "$WORK/run/app/$f")" "new $f" "$f content"
done
expect_eq "$(stat -c %h "$WORK/run/app/shared")" 1 "replaced hard link count"
expect_eq "$(cat "$WORK/run/app/ok")" "new ok" "ok content"
screen_text | grep -qF "Cannot create" || fail "no error line for the entries that failed"
[ -z "$(find "$WORK/run" -name '.kav*')" ] || fail "temporary files left"
echo "destination_links: ok"
