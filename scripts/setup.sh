#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when missing.
set -euo pipefail
# gnuplot-nox: Octave draws the demo figure with it when there is no display.
# fonts-freefont-otf: Octave renders every text of a figure with the FreeFont
# fonts (octave-common only recommends them; without them no axes can be made).
# ghostscript: Octave's print writes the demo's PNG through gs (also only
# recommended by Octave).
# clang, libclang-rt-14-dev (ASan, UBSan, libFuzzer), llvm (its symbolizer
# names the frames of a report) and valgrind: scripts/sanitize.sh, memcheck.sh.
# libsvm-dev: the benchmark's yardstick (bench/).
# octave-parallel: quorvel_grid's parallel runs in Octave (parcellfun, one forked
# process per core); without it the grid runs serially.
# dataset-fashion-mnist: the benchmark's real data, read when it runs (bench/problems.cpp).
# The Python package (python/, README "Python"): pybind11-dev (the binding's
# headers and CMake config), python3-dev (Python's headers), python3-numpy
# and python3-sklearn (what the estimator stands on), python3-pytest (its
# suite under CTest), python3-setuptools, python3-pip and python3-venv (pip
# install in a virtual environment, offline: no Python registry is needed).
# python3-distributed: MultiTaskSVCCV's units on a dask cluster through
# joblib (python/tests/test_dask.py, skipped without it).
packages=(g++ cmake make libgtest-dev libbenchmark-dev octave octave-dev gnuplot-nox fonts-freefont-otf ghostscript
          clang libclang-rt-14-dev llvm valgrind libsvm-dev octave-parallel dataset-fashion-mnist
          pybind11-dev python3-dev python3-numpy python3-sklearn python3-pytest python3-setuptools python3-pip
          python3-venv python3-distributed)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
