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
# dataset-fashion-mnist: the benchmark's real data, read when it runs (bench/problems.cpp).
packages=(g++ cmake make libgtest-dev libbenchmark-dev octave octave-dev gnuplot-nox fonts-freefont-otf ghostscript
          clang libclang-rt-14-dev llvm valgrind libsvm-dev dataset-fashion-mnist)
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
