#!/usr/bin/env bash
# Builds everything and runs every test: the Linux suite, the same suite under AddressSanitizer
# and UndefinedBehaviorSanitizer (less the browser tests and the load burst, which only drive the
# program from outside and take most of that pass's time), then each further stage in
# scripts/test.d in name order. Both suites run one test per core; the tests that need the machine
# to themselves are marked RUN_SERIAL (tests/CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install.sh

jobs=$(nproc)
# Each part says how long it took, so that a slow part shows in the log.
part_start=$SECONDS
took() { echo "-- $1 took $((SECONDS - part_start)) s"; part_start=$SECONDS; }
build() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

echo "== Linux build and suite"
build build/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build/linux --output-on-failure -j"$jobs"
took "Linux build and suite"

echo "== The suite under AddressSanitizer and UndefinedBehaviorSanitizer"
build build/asan -DCMAKE_BUILD_TYPE=Debug -DRAVLEN_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs" --label-exclude '^(browser|load)$'
took "sanitizer build and suite"

for stage in scripts/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $(basename "$stage" .sh)"
  bash "$stage"
  took "$(basename "$stage" .sh)"
done
echo "== all tests passed in $SECONDS s"
