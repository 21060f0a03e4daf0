#!/usr/bin/env bash
# Installs what is missing (scripts/setup.sh: as root on a fresh Debian
# machine; nothing to do, and no root needed, once everything is there),
# builds the four Octave modules when they are missing or stale (all four:
# the toolbox trains with quorvel_fast_mex and searches grids with
# quorvel_grid_mex wherever they are on the path), then
# runs the demos in octave-cli: prints the heart-data error table, the 2-D
# task errors and the heart data's grid search, and writes the figures to
# demo/out/tasks2d.png and demo/out/grid_heart.png (or into the folder given
# as the first argument). QUORVEL_BUILD names the CMake build folder
# (default build/Release, the one scripts/test.sh builds).
set -euo pipefail
cd "$(dirname "$0")/.."
out_dir=${1:-demo/out}
build=${QUORVEL_BUILD:-build/Release}

bash scripts/setup.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target quorvel_mex quorvel_fast_mex quorvel_grid_mex predquorvel_mex >/dev/null

mkdir -p "$out_dir"
# Paths reach Octave through the environment, so no quoting can break them.
export QUORVEL_MEX_DIR="$PWD/$build/mex"
export QUORVEL_DEMO_DIR="$PWD/demo"
export QUORVEL_TOOLBOX_DIR="$PWD/toolbox"
export QUORVEL_PNG="$(cd "$out_dir" && pwd)/tasks2d.png"
export QUORVEL_GRID_PNG="$(cd "$out_dir" && pwd)/grid_heart.png"
# --no-history: saving the history at exit fails on some machines with a
# harmless but alarming message.
octave-cli --quiet --no-init-file --no-history --eval "
  addpath(getenv('QUORVEL_MEX_DIR'));
  addpath(getenv('QUORVEL_DEMO_DIR'));
  addpath(getenv('QUORVEL_TOOLBOX_DIR'));
  demo_heart();
  fprintf('\n');
  demo_tasks2d(getenv('QUORVEL_PNG'));
  fprintf('\n');
  demo_grid_heart(getenv('QUORVEL_GRID_PNG'));
"
