#!/usr/bin/env bash
# A self-extractor signed with a throw-away certificate keeps a valid
# signature (the archive is found past the module, not at the file's end)
# and extracts under Wine with exit code 0.
. "$(dirname "$0")/gui_lib.bash" "$1"
command -v osslsigncode >/dev/null || { fail "osslsigncode is not installed (scripts/setup-machine.sh)"; finish; }
command -v openssl >/dev/null || { fail "openssl is not installed"; finish; }
start_display

mkdir -p "$WORK/in/app"
echo "signed payload" > "$WORK/in/app/readme.txt"
head -c 200000 /dev/urandom > "$WORK/in/app/data.bin"
make_sfx "$WORK/unsigned.exe" -m3 -- app

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Kav test signer" \
  -keyout "$WORK/key.pem" -out "$WORK/cert.pem" >/dev/null 2>&1 || fail "openssl could not make a certificate"
osslsigncode sign -certs "$WORK/cert.pem" -key "$WORK/key.pem" -h sha256 -n "Kav test" \
  -in "$WORK/unsigned.exe" -out "$WORK/signed.exe" >/dev/null 2>&1 || fail "osslsigncode could not sign"
verify=$(osslsigncode verify -CAfile "$WORK/cert.pem" -in "$WORK/signed.exe" 2>&1)
grep -q "Signature verification: ok" <<<"$verify" || fail "the signature does not verify: $verify"
[ "$(stat -c %s "$WORK/signed.exe")" -gt "$(stat -c %s "$WORK/unsigned.exe")" ] || fail "nothing was appended"

run_sfx "$WORK/run" "$WORK/signed.exe" /s
expect_eq "$(wait_exit 60)" 0 "signed self-extractor"
expect_eq "$(cat "$WORK/run/app/readme.txt" 2>/dev/null)" "signed payload" "readme.txt"
cmp -s "$WORK/in/app/data.bin" "$WORK/run/app/data.bin" || fail "data.bin differs"
# Extraction reads the file: the signature is still valid afterwards.
verify=$(osslsigncode verify -CAfile "$WORK/cert.pem" -in "$WORK/signed.exe" 2>&1)
grep -q "Signature verification: ok" <<<"$verify" || fail "the signature broke after the run"
finish
