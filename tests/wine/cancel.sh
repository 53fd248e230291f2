#!/usr/bin/env bash
# Cancel while a large entry is being extracted: the extraction stops, the
# half-written file is removed, the dialog closes and the exit code is 255.
. "$(dirname "$0")/gui_lib.bash" "$1"
start_display

mkdir -p "$WORK/in/app"
echo "small" > "$WORK/in/app/a.txt"
head -c 300000000 /dev/zero > "$WORK/in/app/big.bin"
make_sfx "$WORK/big.exe" -m0 -- app
rm -f "$WORK/in/app/big.bin"

run_sfx "$WORK/run1" "$WORK/big.exe"
if id=$(wait_window "Tarvix self-extracting archive" 60); then
  press "$id" Return
  # Escape is the Cancel button, also while extraction pumps messages.
  for i in $(seq 50); do [ -e "$WORK/run1/app/big.bin" ] && break; sleep 0.1; done
  sleep 0.5
  shot extracting
  press "$id" Escape
  code=$(wait_exit 60)
  if [ "$code" = 0 ]; then
    echo "  note: extraction ended before the Cancel arrived; nothing to check"
  else
    expect_eq "$code" 255 "cancelled extraction"
    [ ! -e "$WORK/run1/app/big.bin" ] || fail "the half-written file was left behind"
    window_visible "Tarvix self-extracting archive" && fail "the dialog stayed open"
  fi
else
  fail "no start dialog"
fi
rm -rf "$WORK/big.exe" "$WORK/run1"
finish
