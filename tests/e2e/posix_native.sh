#!/usr/bin/env bash
# The POSIX module as a Unix program: modes kept through kavpack and the
# module (as an unprivileged user and as root), read-only folders, programs
# that run, and the terminal's manners (texts, prompts, cancel, progress,
# colours, summary, signals, names with control characters).
. "$(dirname "$0")/lib.bash"

ESC=$'\033'
chmod 755 "$WORK"
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
mode_of() { stat -c %a "$1"; }

# ---- 1. Modes and read-only folders -----------------------------------------
mkdir -p "$WORK/in/app/rodir" "$WORK/in/app/shared"
printf '#!/bin/sh\necho ran > "$PWD/setup-ran"\n' > "$WORK/in/app/install.sh"
cp "$WORK/in/app/install.sh" "$WORK/in/app/setid.sh"
echo secret > "$WORK/in/app/private.txt"
echo ro > "$WORK/in/app/rodir/f.txt"
chmod 755 "$WORK/in/app/install.sh"; chmod 6755 "$WORK/in/app/setid.sh"
chmod 600 "$WORK/in/app/private.txt"; chmod 644 "$WORK/in/app/rodir/f.txt"
chmod 555 "$WORK/in/app/rodir"; chmod 1777 "$WORK/in/app/shared"
touch -d '2001-02-03 04:05:06' "$WORK/in/app/rodir"
printf 'Setup=app/install.sh\n' > "$WORK/modes.txt"
make_sfx "$WORK/modes" -m1 --comment "$WORK/modes.txt" -- app
chmod 755 "$WORK/modes"

# user umask: expected modes of install.sh setid.sh private.txt rodir rodir/f.txt shared
check_modes() {
  local user=$1 mask=$2 expect=$3 dir="$WORK/modes-$1-$2"
  mkdir -p "$dir"
  local run=(sh -c "umask $mask && cd '$dir' && exec setsid '$WORK/modes' -s </dev/null >'$dir/run.log' 2>&1")
  if [ "$user" = nobody ]; then chown 65534:65534 "$dir"; as_nobody "${run[@]}"; else "${run[@]}"; fi \
    || fail "$user umask $mask: run failed: $(cat "$dir/run.log")"
  local got=""
  for f in install.sh setid.sh private.txt rodir rodir/f.txt shared; do got="$got$(mode_of "$dir/app/$f") "; done
  expect_eq "$got" "$expect" "modes for $user with umask $mask"
  [ "$(cat "$dir/app/rodir/f.txt")" = ro ] || fail "$user: the read-only folder lost its file"
  expect_eq "$(stat -c %Y "$dir/app/rodir")" "$(stat -c %Y "$WORK/in/app/rodir")" "read-only folder time"
  # Setup is an executable script: started directly, not handed to a viewer.
  for _ in $(seq 1 50); do [ -e "$dir/setup-ran" ] && break; sleep 0.1; done
  [ -e "$dir/setup-ran" ] || fail "$user: the executable Setup did not run"
}
check_modes nobody 022 "755 755 600 555 644 755 "
check_modes nobody 027 "750 750 600 550 640 750 "
check_modes root 077 "755 755 600 555 644 777 "
kavpack_list=$("$KAVPACK" list "$WORK/modes")
grep -q '^\.0755 .*app\\install.sh' <<<"$kavpack_list" || fail "list shows no mode: $kavpack_list"

# ---- 2. Setup started from a terminal is waited for --------------------------
printf '#!/bin/sh\nsleep 1\necho SETUP-SAYS-HELLO\necho done > "$PWD/setup-done"\n' > "$WORK/in/slow.sh"
chmod 755 "$WORK/in/slow.sh"
printf 'Silent=1\nSetup=slow.sh\n' > "$WORK/slow.txt"
make_sfx "$WORK/slow" -m0 --comment "$WORK/slow.txt" -- slow.sh
mkdir -p "$WORK/slowrun"
term_start "$WORK/slowrun" "$WORK/slow"
expect_eq "$(wait_exit)" 0 "terminal run with Setup"
[ -e "$WORK/slowrun/setup-done" ] || fail "the run ended before its Setup"
screen_text | grep -qx "SETUP-SAYS-HELLO" || fail "Setup's output missing"

# ---- 3. Shortcuts: programs run, documents are opened ------------------------
printf 'Silent=1\nPath=./inst\nShortcut=P,app/install.sh,Demo,,Install\nShortcut=P,app/private.txt,Demo,,Private\nShortcut=P,app/rodir,Demo,,Folder\n' > "$WORK/links.txt"
make_sfx "$WORK/links" -m0 --comment "$WORK/links.txt" -- app
mkdir -p "$WORK/linkrun"
(cd "$WORK/linkrun" && setsid "$WORK/links" </dev/null >/dev/null 2>&1) || fail "shortcut run failed"
menu="$HOME/.local/share/applications/Demo"
grep -qxF "Exec=\"$WORK/linkrun/inst/app/install.sh\"" "$menu/Install.desktop" || fail "program shortcut: $(cat "$menu/Install.desktop")"
for doc in Private:private.txt Folder:rodir; do
  grep -qxF "Exec=xdg-open \"$WORK/linkrun/inst/app/${doc#*:}\"" "$menu/${doc%%:*}.desktop" \
    || fail "document shortcut: $(cat "$menu/${doc%%:*}.desktop")"
done

# ---- 4. Start text, empty title, prompts, summary ----------------------------
printf 'Title=\nText\n{\nFirst paragraph<br>Second: Tom &amp; Jerry, <a href="https://example.org/x">the site</a>\n<ul><li>one</li><li>two</li></ul>\n}\n' > "$WORK/text.txt"
make_sfx "$WORK/text" -m1 --comment "$WORK/text.txt" -- app/private.txt app/rodir
mkdir -p "$WORK/textrun"
term_start "$WORK/textrun" "$WORK/text"
wait_for "Destination folder [$WORK/textrun]:"
screen=$(screen_text)
for line in "First paragraph" "Second: Tom & Jerry, the site (https://example.org/x)" "- one" "- two"; do
  grep -qxF -- "$line" <<<"$screen" || fail "start text line '$line' missing: $screen"
done
grep -qF "Tarvix self-extracting archive" <<<"$screen" && fail "an empty Title showed the default title"
send Enter
wait_for "[I]nstall or [C]ancel? (Enter = Install)"
send x Enter
wait_for "Please answer I or C."
send Enter
expect_eq "$(wait_exit)" 0 "text run"
wait_for "Extracted 2 files (10 bytes) into $WORK/textrun."

# Without a script text the default start text has the terminal's wording.
make_sfx "$WORK/plain" -m1 -- app/private.txt
term_start "$WORK/textrun" "$WORK/plain"
wait_for "Destination folder"
screen_text | grep -qF "Tarvix self-extracting archive" || fail "no default title"
screen_text | grep -qi "button" && fail "the terminal speaks of buttons: $(screen_text)"
# The replace prompt shows both sides, the existing file's time included.
touch -d '2003-04-05 06:07' "$WORK/textrun/app/private.txt"
send Enter; wait_for "[I]nstall"; send i Enter
wait_for "Would you like to replace the existing file"
wait_for "  7 bytes, modified on 2003-04-05 06:07"
# Ctrl-C at a prompt: one line, nothing more, code 255.
send C-c
expect_eq "$(wait_exit)" 255 "Ctrl-C at the replace prompt"
wait_for "Cancelled."

# A folder in the way of a file is no file to replace: no prompt, no bogus size.
mkdir -p "$WORK/dirrun/app/private.txt"
term_start "$WORK/dirrun" "$WORK/plain" -s
expect_eq "$(wait_exit)" 9 "folder in the way"
screen_text | grep -qF "9,223,372" && fail "a folder shown with a size"
wait_for "Cannot create app/private.txt"

# Ctrl-C at the destination prompt.
mkdir -p "$WORK/cancelrun"
term_start "$WORK/cancelrun" "$WORK/plain"
wait_for "Destination folder"
send C-c
expect_eq "$(wait_exit)" 255 "Ctrl-C at the start"
[ "$(screen_text | grep -c 'Cancelled.')" = 1 ] || fail "cancel line: $(screen_text)"
[ -z "$(ls -A "$WORK/cancelrun")" ] || fail "a cancelled run extracted something"

# ---- 5. The license pager takes q ---------------------------------------------
{ printf 'License\n{\n'; seq 1 200 | sed 's/^/term /'; printf '}\n'; } > "$WORK/license.txt"
make_sfx "$WORK/licensed" -m1 --comment "$WORK/license.txt" -- app/private.txt
mkdir -p "$WORK/licrun"
term_start "$WORK/licrun" "$WORK/licensed"
wait_for "q to skip to the end"
send q Enter
wait_for "[A]ccept or [D]ecline? (Enter = Accept)"
screen_text | grep -qx "term 200" && fail "q did not skip the rest of the license"
send d Enter
expect_eq "$(wait_exit)" 255 "declined license"

# ---- 6. Saved and default folders both offered; ~ expanded --------------------
# (The tmux server may be older than this test: the home folder is passed on.)
printf 'Path=%s\nSavePath\n' "$WORK/default" > "$WORK/saved.txt"
make_sfx "$WORK/saved" -m1 --comment "$WORK/saved.txt" -- app/private.txt
term_start "$WORK" env HOME="$HOME" XDG_CONFIG_HOME="$XDG_CONFIG_HOME" "$WORK/saved"
wait_for "Destination folder [$WORK/default]:"
send "~/picked" Enter; wait_for "[I]nstall"; send Enter
expect_eq "$(wait_exit)" 0 "first saved run"
[ -f "$HOME/picked/app/private.txt" ] || fail "~ was not the home folder"
term_start "$WORK" env HOME="$HOME" XDG_CONFIG_HOME="$XDG_CONFIG_HOME" "$WORK/saved"
wait_for "  1) $HOME/picked"
wait_for "  2) $WORK/default"
send 2 Enter; wait_for "[I]nstall"; send Enter
expect_eq "$(wait_exit)" 0 "second saved run"
[ -f "$WORK/default/app/private.txt" ] || fail "the default folder could not be picked again"

# ---- 7. Translated labels reach the terminal ----------------------------------
key() { python3 -c 'import sys,zlib; print("%08x" % zlib.crc32(sys.argv[1].encode()))' "$1"; }
{ cat "$KAVSFX"; printf '***messages***\n%s="&Zielordner"\n%s="Installieren"\n%s="Abbrechen"\n' \
    "$(key '$STARTDLG&Destination folder')" "$(key '$STARTDLGInstall')" "$(key '$STARTDLGCancel')"; \
  printf '\0'; } > "$WORK/kavsfx-de"
chmod 755 "$WORK/kavsfx-de"
"$KAVPACK" create --sfx "$WORK/kavsfx-de" -m1 -o "$WORK/german" -C "$WORK/in" app/private.txt >/dev/null
mkdir -p "$WORK/derun"
term_start "$WORK/derun" "$WORK/german"
wait_for "Zielordner [$WORK/derun]:"
send Enter
wait_for "[I]nstallieren or [A]bbrechen? (Enter = Installieren)"
send a Enter
expect_eq "$(wait_exit)" 255 "translated cancel"

# ---- 8. Progress fits narrow terminals; colours and error marks ---------------
head -c 150000000 /dev/zero > "$WORK/in/zeros.bin"
printf 'Silent=2\n' > "$WORK/progress.txt"
make_sfx "$WORK/zeros" -m1 --comment "$WORK/progress.txt" -- zeros.bin
rm "$WORK/in/zeros.bin"
for width in 24 50 120; do
  mkdir -p "$WORK/w$width"
  rm -f "$WORK/exit" "$WORK/pane-$width"
  tmux kill-session -t "$SESSION" 2>/dev/null || true
  tmux new-session -d -s "$SESSION" -x "$width" -y 10 "sleep 0.3; cd '$WORK/w$width' && '$WORK/zeros'; echo \$? > '$WORK/exit'; sleep 600"
  tmux pipe-pane -o -t "$SESSION" "cat >> '$WORK/pane-$width'"
  expect_eq "$(wait_exit)" 0 "progress run at $width columns"
  sleep 0.3
  # Every piece the progress line drew (between carriage returns) fits in
  # one row short of the width.
  tr '\r' '\n' < "$WORK/pane-$width" | sed "s/${ESC}\[[0-9;]*[A-Za-z]//g" > "$WORK/pieces"
  grep -q '%' "$WORK/pieces" || fail "no progress drawn at $width columns"
  long=$(grep '%' "$WORK/pieces" | awk -v w="$width" 'length($0) >= w' | head -1)
  [ -z "$long" ] || fail "a progress line of $width columns wraps: '$long'"
  if [ "$width" -ge 50 ]; then grep -q 'MB' "$WORK/pieces" || fail "no written bytes shown"; fi
done

head -c 200000 /dev/urandom > "$WORK/in/app/blob.bin"
make_sfx "$WORK/damaged" -m0 -- app/blob.bin
size=$(stat -c %s "$WORK/damaged")
# The byte's complement: writing a fixed value left one run in 256 undamaged.
byte=$(od -An -tu1 -j $((size - 5000)) -N1 "$WORK/damaged" | tr -d ' ')
printf "\\$(printf '%03o' $((byte ^ 255)))" | dd of="$WORK/damaged" bs=1 seek=$((size - 5000)) conv=notrunc status=none
# Without a terminal: the error on standard error too, a summary line.
mkdir -p "$WORK/dmg"
set +e
(cd "$WORK/dmg" && setsid "$WORK/damaged" -s </dev/null >"$WORK/dmg.out" 2>"$WORK/dmg.err")
code=$?
set -e
expect_eq "$code" 3 "damaged run"
grep -qxF "error: CRC failed in app/blob.bin" "$WORK/dmg.err" || fail "stderr: $(cat "$WORK/dmg.err")"
grep -qxF "Finished with 1 error: see above." "$WORK/dmg.out" || fail "summary: $(cat "$WORK/dmg.out")"
grep -q "$ESC" "$WORK/dmg.out" && fail "colour codes written to a file"
# On a terminal: red from the standard palette, or a textual mark.
for env in "TERM=xterm" "TERM=dumb" "TERM=xterm NO_COLOR=1"; do
  rm -rf "$WORK/dmg"; mkdir -p "$WORK/dmg"; rm -f "$WORK/pane"
  term_start "$WORK/dmg" "sleep 0.5;" env "$env" "$WORK/damaged" -s
  tmux pipe-pane -o -t "$SESSION" "cat >> '$WORK/pane'"
  expect_eq "$(wait_exit)" 3 "damaged run with $env"
  sleep 0.3
  if [ "$env" = "TERM=xterm" ]; then
    grep -qF "${ESC}[1;31mCRC failed in app/blob.bin" "$WORK/pane" || fail "no red error line"
    grep -q "${ESC}\[[0-9;]*38;2" "$WORK/pane" && fail "a 24-bit colour"
  else
    grep -q "$ESC\[[0-9;]*m" "$WORK/pane" && fail "colour with $env"
    grep -qF "error: CRC failed in app/blob.bin" "$WORK/pane" || fail "no error mark with $env"
  fi
done

# ---- 9. No terminal, no -s: say why and fail ----------------------------------
mkdir -p "$WORK/notty"
set +e
(cd "$WORK/notty" && setsid "$WORK/plain" </dev/null >"$WORK/notty.out" 2>"$WORK/notty.err")
code=$?
set -e
expect_eq "$code" 2 "run without a terminal"
grep -qF -- "-s" "$WORK/notty.err" || fail "no hint at -s: $(cat "$WORK/notty.err")"
[ -z "$(ls -A "$WORK/notty")" ] || fail "extracted without being asked"

# ---- 10. SIGTERM and SIGHUP are a user break ----------------------------------
# Many files of text that a partial copy cannot pass for: when the signal
# comes, the file being written goes and every file left is whole. (One big
# file of zeros could be written out before the signal came, and a cut one
# would look whole.)
mkdir -p "$WORK/in/sigset"
(set +o pipefail; yes "kavsfx signal test line" | head -c 200000000) | split -b 100000 -d -a 4 - "$WORK/in/sigset/part"
make_sfx "$WORK/big" -m0 -- sigset
for signal in TERM HUP; do
  rm -rf "$WORK/sig"; mkdir -p "$WORK/sig"
  (cd "$WORK/sig" && exec setsid "$WORK/big" -s </dev/null >/dev/null 2>&1) &
  pid=$!
  for _ in $(seq 1 500); do [ -e "$WORK/sig/sigset/part0000" ] && break; sleep 0.01; done
  [ -e "$WORK/sig/sigset/part0000" ] || fail "SIG$signal: extraction never started"
  kill -"$signal" "$pid"
  set +e; wait "$pid"; code=$?; set -e
  expect_eq "$code" 255 "SIG$signal"
  left=0
  for f in "$WORK/sig/sigset"/part*; do
    [ -e "$f" ] || continue
    left=$((left + 1))
    cmp -s "$f" "$WORK/in/sigset/${f##*/}" || fail "SIG$signal left the partial file ${f##*/}"
  done
  [ "$left" -lt 2000 ] || fail "SIG$signal came after the extraction ended: nothing was checked"
done
rm -rf "$WORK/in/sigset"

# ---- 11. Control characters in names ------------------------------------------
mkdir -p "$WORK/in/ctl"
echo evil > "$WORK/in/ctl/a${ESC}[2Kb.txt"
"$KAVPACK" create --sfx "$KAVSFX" -m0 -o "$WORK/ctl" -C "$WORK/in" ctl >/dev/null 2>&1
mkdir -p "$WORK/ctlrun"
set +e
(cd "$WORK/ctlrun" && setsid "$WORK/ctl" -s </dev/null >"$WORK/ctl.out" 2>&1)
code=$?
set -e
expect_eq "$code" 9 "name with an escape"
[ "$(cat "$WORK/ctlrun/ctl/a_[2Kb.txt")" = evil ] || fail "not extracted under the replaced name: $(ls "$WORK/ctlrun/ctl")"
grep -q "$ESC" "$WORK/ctl.out" && fail "an escape reached the output"
grep -qF 'a\x1b[2Kb.txt' "$WORK/ctl.out" || fail "the escape is not shown: $(cat "$WORK/ctl.out")"

echo "posix_native: ok"
