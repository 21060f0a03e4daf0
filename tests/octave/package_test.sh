#!/usr/bin/env bash
# Writes the package with scripts/package.sh, installs it with `pkg install`
# into a scratch prefix and package lists (never the user's nor, as root,
# the system's: -local, and both lists moved to the scratch folder), loads it and
# holds it to the build's modules: package_smoke.m trains and predicts once
# with the build's modules and toolbox, once with the package's, and wants
# the same bits.
# Usage: package_test.sh <source tree> <scratch dir> <octave-cli> <module dir of the build>
set -euo pipefail
source=$1 scratch=$2 octave=$3 modules=$4
rm -rf "$scratch"
mkdir -p "$scratch/home" "$scratch/prefix"
tarball=$(bash "$source/scripts/package.sh" "$scratch" | tail -n 1)
test -f "$tarball"
# Paths reach Octave through the environment; HOME too, so that nothing the
# package manager writes can land in the user's own folders.
export HOME=$scratch/home QUORVEL_TARBALL=$tarball QUORVEL_PREFIX=$scratch/prefix
export QUORVEL_REFERENCE=$scratch/reference.mat
flags=(--no-gui --norc --quiet --no-history --path "$source/tests/octave")
cd "$scratch"
"$octave" "${flags[@]}" --path "$modules" --path "$source/toolbox" --eval "package_smoke(getenv('QUORVEL_REFERENCE'))"
"$octave" "${flags[@]}" --eval "
  prefix = getenv('QUORVEL_PREFIX');
  pkg('prefix', fullfile(prefix, 'share'), fullfile(prefix, 'lib'));
  pkg('local_list', fullfile(prefix, 'octave_packages'));
  pkg('global_list', fullfile(prefix, 'global_packages'));
  pkg('install', '-local', getenv('QUORVEL_TARBALL'));
  pkg('load', 'quorvel');
  assert(strncmp(which('quorvel_mex'), prefix, numel(prefix)) && strncmp(which('quorvel_grid'), prefix, numel(prefix)), ...
         'the modules and the toolbox come from the package');
  package_smoke(getenv('QUORVEL_REFERENCE'));
"
