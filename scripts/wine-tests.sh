#!/usr/bin/env bash
# Runs the Windows unit tests of a build folder under wine64.
set -euo pipefail
build=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
export WINEDEBUG=-all
export WINEPREFIX="$build/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
if [ ! -d "$WINEPREFIX" ]; then
  "$wine" wineboot --init >/dev/null 2>&1 || true
fi
status=0
for t in "$build"/tests/test_*.exe; do
  [ -e "$t" ] || continue
  echo "-- $(basename "$t")"
  if ! timeout 900 "$wine" "$t" --gtest_brief=1; then
    status=1
  fi
done
# Windows end-to-end tests (scripts under tests/wine/), given the build folder.
# They make their self-extractors with a native kavpack ($KAVPACK).
if [ -z "${KAVPACK:-}" ] && [ -x build/native/pack/kavpack ]; then
  export KAVPACK="$PWD/build/native/pack/kavpack"
fi
for s in tests/wine/*.sh; do
  [ -e "$s" ] || continue
  echo "-- $s"
  bash "$s" "$build" || status=1
done
exit $status
