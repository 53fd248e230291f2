#!/usr/bin/env bash
# A translation block ahead of the archive: the start dialog's title and
# button texts are replaced, the dialog is scaled by its "H*V" entry, and
# the layout entry mirrors it.
. "$(dirname "$0")/gui_lib.bash" "$1"
start_display

key() { python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(sys.argv[1].encode()))' "$1"; }

mkdir -p "$WORK/in/app"
echo "hello" > "$WORK/in/app/readme.txt"
{
  cat "$KAVSFX"
  printf '\n***messages***\n'
  printf '%s="Entpacker"\n' "$(key '$STARTDLGTarvix self-extracting archive')"
  printf '%s="Installieren"\n' "$(key '$STARTDLGInstall')"
  printf '%s="Abbrechen"\n' "$(key '$STARTDLGCancel')"
  printf '%s="125*110"\n' "$(key '$STARTDLG')"
  printf '%s="RTL"\n' "$(key '$LTRLTR')"
  printf '\0'
} > "$WORK/translated-module.exe"
KAVSFX="$WORK/translated-module.exe" make_sfx "$WORK/setup.exe" -m1 -- app

# The untranslated dialog's size, for comparison.
make_sfx "$WORK/plain.exe" -m1 -- app
run_sfx "$WORK/run0" "$WORK/plain.exe"
plain_width=0
if id=$(wait_window "Tarvix self-extracting archive" 60); then
  plain_width=$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
  press "$id" Escape
fi
expect_eq "$(wait_exit)" 255 "plain dialog cancelled"

run_sfx "$WORK/run1" "$WORK/setup.exe"
if id=$(wait_window "Entpacker" 60); then
  sleep 1.5
  shot translated
  width=$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
  # 125 % of the client width plus the frame.
  [ "$plain_width" -gt 0 ] && [ "$width" -gt $((plain_width * 118 / 100)) ] ||
    fail "the dialog was not widened by its scaling entry ($plain_width -> $width)"
  press "$id" Return  # Installieren
  expect_eq "$(wait_exit)" 0 "translated run"
  [ -f "$WORK/run1/app/readme.txt" ] || fail "translated run extracted nothing"
else
  fail "no start dialog with the translated title"
fi
finish
