#!/usr/bin/env bash
# kavpack test and kavpack extract: the module's own extraction core run by
# the creator. A flipped byte in any kind of entry is found; intact archives
# pass; extract writes what a silent self-extractor writes.
# Usage: pack_test_extract.sh KAVSFX KAVPACK
source "$(dirname "$0")/lib.bash"
cd "$WORK"
mkdir -p in/sub/empty
head -c 48000 /dev/urandom | base64 > in/text.txt
head -c 64000 /dev/urandom > in/random.bin
printf 'small\n' > in/sub/small.txt
printf 'secret words\n' > pw
printf 'other words\n' > wrong

# flip FILE: changes the byte in the middle of FILE (inside the packed data
# of a one-entry archive, whose headers are a few dozen bytes).
flip() {
  local size; size=$(stat -c %s "$1")
  local at=$((size / 2))
  local old; old=$(od -An -tu1 -j "$at" -N1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $(((old + 1) % 256)))" | dd of="$1" bs=1 seek="$at" conv=notrunc status=none
}

# kind | create options | input | file to damage
cases=(
  "stored|-m0|random.bin|a.kav"
  "lz|-m3|text.txt|a.kav"
  "ppmd|--ppmd|text.txt|a.kav"
  "solid|-m3 --solid|text.txt|a.kav"
  "encrypted|-m3 --password-file pw|text.txt|a.kav"
  "encrypted headers|-m3 --password-file pw --encrypt-headers|text.txt|a.kav"
  "volumes|-m0 --volume-size 20k|random.bin|a.part2.kav"
)
for c in "${cases[@]}"; do
  IFS='|' read -r kind opts input damaged <<<"$c"
  rm -f a.kav a.part*.kav
  # shellcheck disable=SC2086
  "$KAVPACK" create -q $opts -o a.kav -C in "$input" || fail "$kind: create"
  first=a.kav; [ -f a.kav ] || first=a.part1.kav
  pwopt=(); [[ $opts == *password* ]] && pwopt=(--password-file pw)
  out=$("$KAVPACK" test "${pwopt[@]}" "$first" 2>err.txt) || fail "$kind: intact archive failed: $(cat err.txt)"
  [ ! -s err.txt ] || fail "$kind: intact archive printed problems: $(cat err.txt)"
  grep -q "1 file tested, all intact" <<<"$out" || fail "$kind: summary '$out'"
  flip "$damaged"
  if out=$("$KAVPACK" test "${pwopt[@]}" "$first" 2>err.txt); then
    fail "$kind: flipped byte not found ($out)"
  fi
  grep -q "problem\|stopped" <<<"$out" || fail "$kind: summary of a damaged archive '$out'"
  [ -s err.txt ] || fail "$kind: no problem line"
  grep -qv '^kavpack: ' err.txt && fail "$kind: problem lines not one per line: $(cat err.txt)"
done

# A wrong password and a missing volume are problems, not passes.
rm -f a.kav a.part*.kav
"$KAVPACK" create -q -m3 --password-file pw -o a.kav -C in text.txt
"$KAVPACK" test --password-file wrong a.kav >out.txt 2>err.txt && fail "wrong password passed"
grep -q "wrong password" err.txt || fail "wrong password: $(cat err.txt)"
# Without --password-file the password is asked on the terminal; with no
# terminal to ask on, that is a problem too.
"$KAVPACK" test a.kav </dev/null >out.txt 2>err.txt && fail "encrypted archive passed without a password"
grep -q "password-file" err.txt || fail "no hint at --password-file: $(cat err.txt)"
term_start "$WORK" "'$KAVPACK' test a.kav"
wait_for "Password:"
send "$(cat pw)" Enter
expect_eq "$(wait_exit)" 0 "password typed at the prompt"
screen_text | grep -q "1 file tested, all intact" || fail "prompted test: $(screen_text)"
rm -f a.kav
"$KAVPACK" create -q -m0 --volume-size 20k -o a.kav -C in random.bin
rm a.part3.kav
"$KAVPACK" test a.part1.kav >out.txt 2>err.txt </dev/null && fail "missing volume passed"
[ -s err.txt ] || fail "missing volume: no problem line"
rm -f a.part*.kav

# Extract: a self-extractor with a script, into a new folder; the same tree
# comes out, and the script's Overwrite line decides about existing files.
printf 'Title=Test\r\nSilent=1\r\n' > plain.txt
printf 'Title=Test\r\nSilent=1\r\nOverwrite=1\r\n' > replace.txt
"$KAVPACK" create -q -m3 --sfx "$KAVSFX" --comment plain.txt -o setup -C in . || fail "create sfx"
"$KAVPACK" extract -C out/deep setup >out.txt 2>err.txt || fail "extract: $(cat err.txt)"
diff -r in out/deep || fail "extracted tree differs"
[ -d out/deep/sub/empty ] || fail "empty folder not extracted"
# The summaries count files, and name the folders beside them.
nfiles=$(find in -type f | wc -l); nfolders=$(find in -mindepth 1 -type d | wc -l)
grep -q ": $nfiles files and $nfolders folders extracted, all intact" out.txt || fail "extract summary: $(cat out.txt)"
"$KAVPACK" test setup >out.txt 2>err.txt || fail "test of the tree: $(cat err.txt)"
grep -q ": $nfiles files and $nfolders folders tested, all intact" out.txt || fail "test summary: $(cat out.txt)"
printf 'changed\n' > out/deep/sub/small.txt
"$KAVPACK" extract -C out/deep setup >out.txt 2>err.txt && fail "an existing file was a silent success"
grep -q "sub/small.txt exists" err.txt || fail "kept file not reported: $(cat err.txt)"
expect_eq "$(cat out/deep/sub/small.txt)" changed "file kept without Overwrite"
"$KAVPACK" extract --overwrite -C out/deep setup >/dev/null 2>err.txt || fail "--overwrite: $(cat err.txt)"
expect_eq "$(cat out/deep/sub/small.txt)" small "--overwrite"
"$KAVPACK" create -q -m3 --sfx "$KAVSFX" --comment replace.txt -o setup2 -C in . || fail "create sfx 2"
printf 'changed\n' > out/deep/sub/small.txt
"$KAVPACK" extract -C out/deep setup2 >/dev/null 2>err.txt || fail "script Overwrite: $(cat err.txt)"
expect_eq "$(cat out/deep/sub/small.txt)" small "script Overwrite=1"

# Encrypted headers: the one password opens the script and every entry.
"$KAVPACK" create -q -m3 --sfx "$KAVSFX" --comment replace.txt --password-file pw --encrypt-headers \
  -o setup3 -C in . || fail "create encrypted sfx"
"$KAVPACK" extract --password-file pw -C out/secret setup3 </dev/null >/dev/null 2>err.txt ||
  fail "extract with encrypted headers: $(cat err.txt)"
diff -r in out/secret || fail "encrypted headers: extracted tree differs"

# The same folder the silent module makes.
mkdir -p bymodule && (cd bymodule && ../setup -s >/dev/null 2>&1) || fail "module run"
diff -r bymodule out/deep || fail "kavpack extract and the module differ"

# A damaged entry is reported and leaves no file behind; test writes nothing.
"$KAVPACK" create -q -m3 -o t.kav -C in text.txt
flip t.kav
mkdir -p damaged && "$KAVPACK" extract -C damaged t.kav >/dev/null 2>err.txt && fail "damaged extract passed"
[ ! -e damaged/text.txt ] || fail "a damaged file was left behind"
mkdir -p tested && (cd tested && "$KAVPACK" test ../setup >/dev/null) || fail "test of the sfx"
[ -z "$(ls -A tested)" ] || fail "test wrote files"

# As an unprivileged user: a folder it may not write into is a problem.
if [ "$(id -u)" = 0 ]; then
  chmod 755 "$WORK" && mkdir -p locked && chmod 755 locked && chmod 755 setup
  setpriv --reuid=65534 --regid=65534 --clear-groups "$KAVPACK" extract -C locked setup >out.txt 2>err.txt \
    && fail "extract into a folder it may not write passed"
  [ -s err.txt ] || fail "unwritable folder: no problem line"
  setpriv --reuid=65534 --regid=65534 --clear-groups "$KAVPACK" test setup >/dev/null || fail "test as nobody"
fi
echo "pack_test_extract: ok"
