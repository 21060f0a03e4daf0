#!/usr/bin/env bash
# The issue's multi-task grid, side by side: each round runs bench/grid_bench.m
# once (the grid module on every thread and on one, quorvel_grid on the
# module on every thread and on one, quorvel_grid's trainings one by one
# serially and with 'Parallel', true, one training at the best cell) and then
# bench/grid_bench.py once (LIBSVM on precomputed Gram matrices, serially
# and on every core), so that the load of a shared machine falls on all of
# them alike; the medians over the rounds close the log.
# Usage: bench/grid_bench.sh [rounds] (default 3), from the repository,
# after a Release build in build/Release.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
root=$PWD
log=$(mktemp)
for r in $(seq "$rounds"); do
  octave-cli --no-gui --quiet --path "$root/build/Release/mex" --path "$root/toolbox" --path "$root/bench" \
    --eval "grid_bench(1)" 2>/dev/null | grep -E '^round|^grid solver|^largest|^toolbox on' | sed "s/^round 1/round $r/" | tee -a "$log"
  /usr/bin/python3 bench/grid_bench.py 1 | grep -E '^round|^best' | sed "s/^round 1/round $r/" | tee -a "$log"
done
echo "medians over $rounds rounds:"
/usr/bin/python3 - "$log" <<'PY'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    words = line.split()
    if words and words[0] == "round":
        times.setdefault(" ".join(words[2:-2]), []).append(float(words[-2]))
for name, t in times.items():
    print(f"  {name:18s} {statistics.median(t):8.3f} s")
PY
rm -f "$log"
