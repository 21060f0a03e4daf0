#!/usr/bin/env bash
# Builds at -O3 (Release) and at -O0 (Debug) and runs every test in both:
# results must be bit-identical under every build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
for config in Release Debug; do
  dir=build/$config
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$config" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done
