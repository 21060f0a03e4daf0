#!/usr/bin/env bash
# Builds the Python package (Release, in build/Release) and runs
# bench/onethread.py with the arguments given, e.g.
#   bash bench/onethread.sh                  the whole table (about 15 minutes)
#   bash bench/onethread.sh --sizes 2000 --reps 1
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/Release
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j4 --target quorvel_python >/dev/null
PYTHONPATH="$dir/python" exec /usr/bin/python3 bench/onethread.py "$@"
