#!/usr/bin/env bash
# Builds everything and runs every test: the unit and end-to-end tests of the
# normal build (GUI tests in a virtual X server), then the unit tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer, then every libFuzzer
# target for a fixed short time (scripts/fuzz.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

bash "$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"
run_ctest=(ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300)
if command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "${run_ctest[@]}"
else
  "${run_ctest[@]}"
fi

# The unit tests once more with the sanitizers.
cmake -S "$root" -B "$build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DVOR_SANITIZE=ON -DBUILD_CDSETUP=OFF
cmake --build "$build-sanitize" -j "$jobs" --target vor vor_unit_tests vor_e2e_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$build-sanitize" --output-on-failure -j "$jobs" --timeout 300 -L "unit|vor_e2e"

# Every fuzz target for a fixed time from its seed corpus.
FUZZ_BUILD_DIR="$build-fuzz" bash "$root/scripts/fuzz.sh"
echo "all tests passed"
