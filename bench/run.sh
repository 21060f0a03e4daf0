#!/usr/bin/env bash
# Builds the benchmark at -O3 (Release) in build/bench and runs it; the
# arguments go to quorvel_bench (see bench/quorvel_bench.cpp), e.g.
#   bash bench/run.sh                 the whole set, literal runs up to 600 s
#   bash bench/run.sh --quick         a few seconds
#   bash bench/run.sh --only linear   the problems whose name has "linear"
#   bash bench/run.sh --fast          the fast solver's table (about 12 minutes)
#   bash bench/run.sh --fast --quick  its smoke run, a second
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/bench
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_MEX=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target quorvel_bench >/dev/null
exec "$dir/bench/quorvel_bench" "$@"
