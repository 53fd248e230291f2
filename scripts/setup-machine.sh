#!/usr/bin/env bash
# Installs every package the build and the tests need (Debian, as root).
# Safe to run again: it only installs what is missing.
set -euo pipefail

need=(cmake g++ libgtest-dev googletest libbenchmark-dev libssl-dev zlib1g-dev libdeflate-dev
      clang libclang-rt-14-dev g++-mingw-w64-i686 g++-mingw-w64-x86-64 xvfb xdotool
      imagemagick openbox tmux bzip2 xz-utils python3 osslsigncode openssl
      fontconfig fonts-droid-fallback fonts-wine)
missing=()
for p in "${need[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ! dpkg -s wine64 >/dev/null 2>&1 || ! dpkg -s wine32:i386 >/dev/null 2>&1; then
  missing+=(wine wine64 wine32:i386)
fi
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "setup: missing packages (${missing[*]}); run as root to install them" >&2
    exit 1
  fi
  # A fresh machine takes a few minutes here (Wine and the MinGW compilers
  # are most of it): say so, and let apt show how far it got.
  echo "setup: installing ${#missing[@]} packages: ${missing[*]}"
  dpkg --add-architecture i386
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" |
    grep --line-buffered -E '^(Get:|Setting up|Unpacking)' | sed -u 's/^/setup: /' || true
  for p in "${missing[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || { echo "setup: $p did not install" >&2; exit 1; }
  done
  echo "setup: done"
fi
