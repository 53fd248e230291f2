#!/usr/bin/env bash
# CI: builds the Debian package (scripts/package.sh), installs it on this
# machine with dpkg -i, and checks the installed set as a publisher uses it
# (self-extractors with --sfx posix, win32 and win64; the win64 one run
# under Wine). The package is
# removed again unless it was installed before. Needs root.
# Usage: scripts/package-test.sh [NATIVE-BUILD [WIN32-BUILD WIN64-BUILD]]
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(scripts/package.sh "$@")
echo "package: $deb ($(stat -c %s "$deb") bytes)"
dpkg-deb --contents "$deb" | awk '{print "  " $6}'
had=0
dpkg -s kavsfx >/dev/null 2>&1 && had=1
dpkg -i "$deb"
status=0
KAV_REQUIRE_ALL=1 bash tests/install/check_installed.sh /usr || status=1
KAV_REQUIRE_ALL=1 bash tests/install/wine_installed.sh "${3:-build/win-x86_64}" /usr || status=1
[ "$had" = 1 ] || dpkg -r kavsfx >/dev/null
exit $status
