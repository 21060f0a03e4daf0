#!/usr/bin/env bash
# Builds the whole test suite with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (any report fails), runs it once, including
# every committed fuzz input; builds the suites that run threads under
# ThreadSanitizer and runs them; then fuzzes both gateways, and then the
# Python binding's entries, each for a bounded time from its seed corpus. A
# finding fails the script; its input is kept in
# <build>/fuzz-findings/<fuzzer> to become a regression test.
#   QUORVEL_FUZZ_SECONDS  length of each fuzz run (default 30; 0 skips them)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUORVEL_SANITIZE_BUILD:-build/sanitize}
seconds=${QUORVEL_FUZZ_SECONDS:-30}
jobs=$(nproc)

# The Octave modules are left out: Octave cannot load an ASan module without
# preloading the runtime; they are checked under valgrind (memcheck.sh). So
# is the Python extension, for the same reason; its entries (python/src) are
# in the suite and the fuzzer.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUORVEL_SANITIZE=ON -DQUORVEL_FUZZ=ON -DQUORVEL_MEX=OFF -DQUORVEL_PYTHON=OFF -DQUORVEL_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The thread team's suite, the fast solver's, the grid's, the differential test (every threaded pass, on
# 1, 2 and 3 threads) and the gateways' golden cases on 1 and 4 threads.
tsan=${QUORVEL_TSAN_BUILD:-build/tsan}
cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUORVEL_TSAN=ON -DQUORVEL_MEX=OFF -DQUORVEL_PYTHON=OFF -DQUORVEL_BENCH=OFF >/dev/null
cmake --build "$tsan" -j "$jobs" --target core_tests differential_tests gateway_host_tests
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" ctest --test-dir "$tsan" --output-on-failure -j "$jobs" \
  -R 'ThreadTeam|ThreadCount|Differential|Golden|FastTrain|GridSearch'

if [ "$seconds" -gt 0 ]; then
  # Each fuzzer in turn, from its committed corpus: the gateways, then the
  # Python binding's entries. New inputs go to a scratch corpus; the
  # committed one is only read.
  for target in gateway_fuzzer:fuzz/corpus entry_fuzzer:fuzz/entry_corpus; do
    fuzzer=${target%%:*}
    corpus=${target#*:}
    scratch=$build/fuzz-corpus/$fuzzer
    findings=$build/fuzz-findings/$fuzzer
    rm -rf "$scratch" "$findings"
    mkdir -p "$scratch" "$findings"
    log=$build/$fuzzer.log
    status=0
    "$build/fuzz/$fuzzer" -fork="$jobs" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
      -artifact_prefix="$findings/" -print_final_stats=1 "$scratch" "$corpus" >"$log" 2>&1 || status=$?
    # ASan warns at every allocation it refuses on purpose; leave those out.
    grep -v "WARNING: AddressSanitizer failed to allocate" "$log" | grep -v '^"' | tail -n 30
    if [ "$status" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
      echo "sanitize: $fuzzer found an input that breaks its contract (see $findings)"
      exit 1
    fi
  done
fi
