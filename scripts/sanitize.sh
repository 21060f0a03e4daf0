#!/usr/bin/env bash
# Builds the whole test suite with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (any report fails), runs it once, including
# every committed fuzz input, then fuzzes both gateways for a bounded time
# from the seed corpus. A finding fails the script; its input is kept in
# <build>/fuzz-findings to become a regression test.
#   QUORVEL_FUZZ_SECONDS  length of the fuzz run (default 60; 0 skips it)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUORVEL_SANITIZE_BUILD:-build/sanitize}
seconds=${QUORVEL_FUZZ_SECONDS:-60}
jobs=$(nproc)

# The Octave modules are left out: Octave cannot load an ASan module without
# preloading the runtime; they are checked under valgrind (memcheck.sh). So
# is the Python extension, for the same reason; its entries (python/src) are
# in the suite and the fuzzer.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUORVEL_SANITIZE=ON -DQUORVEL_FUZZ=ON -DQUORVEL_MEX=OFF -DQUORVEL_PYTHON=OFF -DQUORVEL_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

if [ "$seconds" -gt 0 ]; then
  # New inputs go to a scratch corpus; the committed one is only read.
  scratch=$build/fuzz-corpus
  findings=$build/fuzz-findings
  rm -rf "$scratch" "$findings"
  mkdir -p "$scratch" "$findings"
  log=$build/fuzz.log
  status=0
  "$build/fuzz/gateway_fuzzer" -fork="$jobs" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$scratch" fuzz/corpus >"$log" 2>&1 || status=$?
  # ASan warns at every allocation it refuses on purpose; leave those out.
  grep -v "WARNING: AddressSanitizer failed to allocate" "$log" | grep -v '^"' | tail -n 30
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
    echo "sanitize: the fuzzer found an input that breaks a gateway (see $findings)"
    exit 1
  fi
fi
