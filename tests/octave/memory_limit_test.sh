#!/usr/bin/env bash
# Out of memory in Octave: runs memory_limit.m in octave-cli under a limit
# on its address space that holds Octave and one copy of the script's 560 MB
# X, but not a second copy, and passes when the script does (every call out
# of memory ended with quorvel:noMemory and gave its memory back).
# Usage: memory_limit_test.sh OCTAVE_CLI MODULE_DIR TEST_DIR
set -uo pipefail
octave=$1
modules=$2
tests=$3
flags=(--no-gui --norc --quiet --no-history --path "$modules" --path "$tests")
# Octave's own address space once a module is loaded, in kB.
baseline=$("$octave" "${flags[@]}" --eval \
  "try, quorvel_mex(); catch, end; s = fileread('/proc/self/status'); disp(regexp(s, 'VmSize:\s*(\d+)', 'tokens'){1}{1})")
if ! [[ "$baseline" =~ ^[0-9]+$ ]]; then
  echo "memory_limit_test: could not read Octave's address space: $baseline"
  exit 1
fi
limit=$((baseline + 800000))
echo "memory_limit_test: Octave takes $baseline kB; limit $limit kB"
(ulimit -v "$limit" && exec "$octave" "${flags[@]}" --eval memory_limit)
