#!/usr/bin/env bash
# Runs every test, as CI does (about 10-15 minutes on 2 cores):
#   1. native release build (build/native): unit tests, end-to-end tests of
#      the real executables, and every fuzz seed corpus;
#   2. clang build with AddressSanitizer and UndefinedBehaviorSanitizer
#      (build/asan): the unit tests and every fuzz seed corpus. The end-to-end
#      tests do not run there: an instrumented module is several megabytes, so
#      the archive joined to it would lie beyond the part of the file a module
#      searches;
#   3. the Windows builds: x86_64 (build/win-x86_64) with its unit tests and
#      GUI tests under Wine on a virtual display; i686 (build/win-i686) built
#      and measured only (this kernel runs no 32-bit programs);
#   4. the Debian package of the whole set, installed with dpkg -i and used.
# Every stage runs even when an earlier one failed; the last line says
# whether the run as a whole passed, and the exit code agrees.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export KAV_REQUIRE_ALL=1

scripts/setup-machine.sh || { echo "FAILED: could not install the build's packages"; exit 1; }

results=()
failures=0
# stage NAME COMMAND...: runs one stage and keeps its verdict.
stage() {
  local name=$1; shift
  echo "== $name"
  if "$@"; then
    results+=("passed  $name")
  else
    results+=("FAILED  $name")
    failures=$((failures + 1))
  fi
}
# ctest_stage NAME BUILD: ctest of a build folder; the verdict names how many
# suites passed.
ctest_stage() {
  local name=$1 build=$2 log
  log=$(mktemp)
  echo "== $name"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$build" --output-on-failure -j"$jobs" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  local summary
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -1)
  rm -f "$log"
  if [ "$status" = 0 ] && [ -n "$summary" ]; then
    results+=("passed  $name: $summary")
  else
    results+=("FAILED  $name: ${summary:-no tests ran}")
    failures=$((failures + 1))
  fi
}
configure_build() { # configure_build BUILD CMAKE-OPTIONS...
  local build=$1; shift
  cmake -S . -B "$build" "$@" >/dev/null && cmake --build "$build" -j"$jobs"
}

# The same configuration as scripts/demo.sh, so one build serves both.
if stage "native build" configure_build build/native -DCMAKE_BUILD_TYPE=Release \
    -DKAV_WERROR=ON -DKAV_TESTS=ON; then
  ctest_stage "native tests" build/native
fi

if CC=clang CXX=clang++ stage "sanitizer build" configure_build build/asan \
    -DCMAKE_BUILD_TYPE=Debug -DKAV_WERROR=ON -DKAV_SANITIZE=ON -DKAV_FUZZ=ON; then
  ctest_stage "sanitizer tests (unit tests, fuzz seeds)" build/asan
fi

if stage "Windows x86_64 build" configure_build build/win-x86_64 \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DKAV_WERROR=ON -DKAV_TESTS=ON; then
  stage "Windows tests under Wine (x86_64)" scripts/wine-tests.sh build/win-x86_64
fi
stage "Windows i686 build" configure_build build/win-i686 \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
  -DKAV_WERROR=ON -DKAV_TESTS=OFF
# The Debian package of the whole set (the Windows modules gathered from
# their build folders), installed here with dpkg -i and used by name.
stage "Debian package (build, install, use)" scripts/package-test.sh build/native build/win-i686 build/win-x86_64

echo "== module sizes"
scripts/sizes.sh

echo "== verdict"
printf '%s\n' "${results[@]}"
if [ "$failures" = 0 ]; then
  echo "ALL PASSED (${#results[@]} stages)"
else
  echo "FAILED: $failures of ${#results[@]} stages failed"
  exit 1
fi
