#!/usr/bin/env bash
# The installed layout: `cmake --install` of this build into a fresh prefix,
# then the same checks CI makes on the installed Debian package.
# Usage: install_layout.sh KAVSFX KAVPACK (KAVPACK in BUILD/pack)
set -euo pipefail
build=$(dirname "$(dirname "$(realpath "$2")")")
here=$(dirname "$(realpath "$0")")
prefix=$(mktemp -d /tmp/kav-prefix.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
chmod 755 "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
# The Windows modules of this build tree are optional here; CI checks them
# on the package.
KAV_REQUIRE_ALL= bash "$here/../install/check_installed.sh" "$prefix"
