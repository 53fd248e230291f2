#!/usr/bin/env bash
# Runs every test: the native build (unit and end-to-end tests), the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, then the Windows builds
# (x86_64 tests under Wine; i686 built and measured).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

scripts/setup-machine.sh

echo "== native build and tests"
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release -DKAV_WERROR=ON -DKAV_TESTS=ON >/dev/null
cmake --build build/native -j"$jobs"
ctest --test-dir build/native --output-on-failure -j"$jobs"

echo "== sanitizer build and tests"
CC=clang CXX=clang++ cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DKAV_WERROR=ON \
  -DKAV_SANITIZE=ON -DKAV_FUZZ=ON >/dev/null
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs"

echo "== Windows builds"
# The i686 test programs could not run here (no 32-bit programs on this
# kernel), so only its module is built.
for arch in x86_64 i686; do
  tests=ON
  [ "$arch" = i686 ] && tests=OFF
  cmake -S . -B build/win-$arch -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-$arch.cmake \
    -DCMAKE_BUILD_TYPE=Release -DKAV_WERROR=ON -DKAV_TESTS=$tests >/dev/null
  cmake --build build/win-$arch -j"$jobs"
done

echo "== Windows tests under Wine (x86_64)"
scripts/wine-tests.sh build/win-x86_64

echo "== module sizes"
scripts/sizes.sh
