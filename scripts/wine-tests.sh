#!/usr/bin/env bash
# Runs the Windows tests of a build folder under wine64: the unit test
# programs, then the GUI scripts of tests/wine/. Ends with a count of what
# passed and failed; the exit code is 0 only when everything passed.
set -uo pipefail
build=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
export WINEDEBUG=-all
export WINEPREFIX="$build/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
if [ ! -d "$WINEPREFIX" ]; then
  "$wine" wineboot --init >/dev/null 2>&1 || true
fi
passed=0
failed=()
record() { # record NAME STATUS
  if [ "$2" = 0 ]; then passed=$((passed + 1)); else failed+=("$1"); fi
}
for t in "$build"/tests/test_*.exe; do
  [ -e "$t" ] || continue
  echo "-- $(basename "$t")"
  timeout 900 "$wine" "$t" --gtest_brief=1
  record "$(basename "$t")" $?
done
# The GUI scripts make their self-extractors with a native kavpack ($KAVPACK).
if [ -z "${KAVPACK:-}" ] && [ -x build/native/pack/kavpack ]; then
  export KAVPACK="$PWD/build/native/pack/kavpack"
fi
for s in tests/wine/*.sh; do
  [ -e "$s" ] || continue
  echo "-- $s"
  bash "$s" "$build"
  record "$s" $?
done
echo "wine: $passed passed, ${#failed[@]} failed${failed:+ (${failed[*]})}"
[ ${#failed[@]} -eq 0 ]
