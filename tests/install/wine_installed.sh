#!/usr/bin/env bash
# The installed 64-bit Windows module, named by --sfx win64, extracts under
# Wine: a silent run writes the same files kavpack archived.
# Usage: wine_installed.sh WIN64-BUILD PREFIX (the build folder lends its
# Wine prefix; the module and kavpack come from PREFIX)
prefix=$(realpath "$2")
export KAVPACK=$prefix/bin/kavpack
. "$(dirname "$0")/../wine/gui_lib.bash" "$1"
start_display
mkdir -p "$WORK/in/app/docs"
seq 1 3000 > "$WORK/in/app/numbers.txt"
printf 'read me\n' > "$WORK/in/app/docs/readme.txt"
printf 'Title=Installed module\r\n' > "$WORK/script.txt"
"$KAVPACK" create -q -m3 --sfx win64 --comment "$WORK/script.txt" -C "$WORK/in" -o "$WORK/setup.exe" app ||
  fail "kavpack create --sfx win64"
run_sfx "$WORK/run" "$WORK/setup.exe" /s
expect_eq "$(wait_exit 120)" 0 "silent run of the installed win64 module"
diff -r "$WORK/in/app" "$WORK/run/app" >/dev/null || fail "the installed win64 module extracted something else"
finish
