#!/usr/bin/env bash
# With no display the start dialog cannot be created: even a silent run must
# then fail with a message on the standard error handle, not end with 0
# having done nothing.
source "$(dirname "$0")/gui_lib.bash" "$1"

mkdir -p "$WORK/in/app"
echo "data" > "$WORK/in/app/a.txt"
make_sfx "$WORK/setup.exe" -m1 -- app
if [ ! -d "$WINEPREFIX" ]; then
  env -u DISPLAY timeout 300 "$WINE" wineboot --init >/dev/null 2>&1
fi
mkdir -p "$WORK/run"
code=$(cd "$WORK/run" && env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 "$WINE" "$WORK/setup.exe" /s \
         2>"$WORK/stderr" >/dev/null; echo $?)
note "exit $code"
[ "$code" != 0 ] && [ "$code" != 124 ] || fail "a run without a window ended with $code"
grep -q "The installer window could not be created" "$WORK/stderr" ||
  fail "no message on standard error: $(tr -d '\r' < "$WORK/stderr" | tail -3)"
[ ! -e "$WORK/run/app/a.txt" ] || fail "extracted although no window could be made"
finish
