#!/usr/bin/env bash
# Set up, then build and run every test:
#   1. RelWithDebInfo build, all tests through ctest (unit and e2e);
#   2. ASan+UBSan build, the unit test binaries;
#   3. ThreadSanitizer build, the memory, collector and threaded flash tests (label "memory");
#   4. the SWF/ABC fuzz targets with clang and libFuzzer, ORV_FUZZ_SECONDS each (default 30).
# Exits non-zero on any failure. ORV_TEST_QUICK=1 runs step 1 only.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here"
scripts/setup.sh || exit 1

jobs=$(nproc)
failed_steps=()
total_passed=0
total_failed=0

# Runs ctest in build dir $1 with the rest as arguments and adds up its counts.
run_ctest() {
  local dir=$1; shift
  local log
  log=$(mktemp)
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --no-tests=ignore "$@") 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [ -n "$line" ]; then
    local failed all
    failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    all=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    total_passed=$((total_passed + all - failed))
    total_failed=$((total_failed + failed))
  fi
  rm -f "$log"
  return "$rc"
}

configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DORV_WERROR=ON "$@" >/dev/null
}

step() {
  echo
  echo "=== $*"
}

start=$SECONDS

step "RelWithDebInfo build and all tests"
if configure build/rel -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build/rel; then
  run_ctest build/rel || failed_steps+=("tests")
else
  failed_steps+=("build")
fi

if [ "${ORV_TEST_QUICK:-0}" != 1 ]; then
  step "ASan+UBSan build, unit tests"
  if configure build/asan -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=address,undefined -DORV_BUILD_BENCH=OFF \
      && cmake --build build/asan --target orv_unit_tests; then
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build/asan -L unit \
      || failed_steps+=("asan tests")
  else
    failed_steps+=("asan build")
  fi

  step "ThreadSanitizer build, memory and collector tests"
  if configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_SANITIZE=thread -DORV_BUILD_BENCH=OFF \
      && cmake --build build/tsan --target orv_memory_test_binaries; then
    TSAN_OPTIONS=halt_on_error=1 run_ctest build/tsan -L memory || failed_steps+=("tsan tests")
  else
    failed_steps+=("tsan build")
  fi

  step "Fuzz targets (clang, libFuzzer)"
  if CC=clang-16 CXX=clang++-16 configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_FUZZ=ON \
      -DORV_SANITIZE=address,undefined,fuzzer-no-link && cmake --build build/fuzz; then
    tools/run-fuzz build/fuzz "${ORV_FUZZ_SECONDS:-30}" || failed_steps+=("fuzz")
  else
    failed_steps+=("fuzz build")
  fi
fi

echo
echo "test.sh: $((SECONDS - start)) s"
if [ ${#failed_steps[@]} -ne 0 ]; then
  echo "test.sh: FAILED: ${failed_steps[*]}"
  echo "tests: $total_passed passed, $((total_failed > 0 ? total_failed : 1)) failed"
  exit 1
fi
echo "tests: $total_passed passed, 0 failed"
