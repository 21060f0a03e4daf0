#!/usr/bin/env bash
# Builds the modules with make.m in a scratch copy of the tree (make.m puts
# them beside itself, in mex/) and runs the Octave suite on them.
# Usage: check_make_m.sh <source tree> <scratch dir> <octave-cli>
set -euo pipefail
source=$1 scratch=$2 octave=$3
rm -rf "$scratch"
mkdir -p "$scratch/tests"
cp -r "$source/core" "$source/mex" "$source/toolbox" "$source/make.m" "$scratch/"
# The documentation the suite holds to the code, and what its links lead to.
cp -r "$source/README.md" "$source/LICENSE" "$source/docs" "$scratch/"
mkdir -p "$scratch/bench" "$scratch/demo"
cp "$source/bench/README.md" "$scratch/bench/"
# The README's quick start, which the suite runs, reads demo/data.
cp -r "$source/demo/data" "$scratch/demo/"
rm -f "$scratch"/mex/*.mex
cp -r "$source/tests/octave" "$source/tests/data" "$scratch/tests/"
cd "$scratch"
"$octave" --no-gui --norc --quiet --eval 'make test'
test -f mex/quorvel_mex.mex && test -f mex/quorvel_fast_mex.mex && test -f mex/predquorvel_mex.mex
