#!/usr/bin/env bash
# Runs the Octave suite (tests/octave/test_*.m) once under valgrind's
# memcheck against modules built with debug information. It fails when a
# test fails, when memcheck reports any memory error (invalid read or write,
# use of uninitialised values, bad free), or when a leak record has a frame
# in our modules or sources. Octave itself leaks at exit; those records pass
# unless they involve us, and scripts/octave.supp silences Octave's own
# errors, should a version of Octave have any.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${QUORVEL_MEMCHECK_BUILD:-build/memcheck}
logs=$build/memcheck-logs

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target quorvel_mex quorvel_fast_mex quorvel_grid_mex predquorvel_mex >/dev/null
mkdir -p "$logs"
rm -f "$logs"/*.log

# Leak and error records (blocks between blank valgrind lines) that name one
# of our modules or a file of core/ or mex/.
ours() {
  awk -v root="$root" '
    /^==[0-9]+== $/ { if (block ~ /(definitely|indirectly|possibly) lost|Invalid|uninitialised|Mismatched|free\(\)/ &&
                          (index(block, "quorvel_mex.mex") || index(block, "quorvel_fast_mex.mex") || index(block, "quorvel_grid_mex.mex") || index(block, root "/core/") || index(block, root "/mex/")))
                        printf "%s\n", block
                      block = ""; next }
    { block = block $0 "\n" }' "$1"
}

failed=0
for script in tests/octave/test_*.m; do
  name=$(basename "$script" .m)
  log=$logs/$name.log
  echo "memcheck: $name"
  status=0
  (cd "$build" && valgrind --tool=memcheck --error-exitcode=99 --errors-for-leak-kinds=none \
     --leak-check=full --show-leak-kinds=definite,indirect,possible --keep-debuginfo=yes --fullpath-after= --num-callers=40 \
     --suppressions="$root/scripts/octave.supp" --log-file="$root/$log" \
     octave-cli --no-gui --norc --quiet --path "$root/$build/mex" --path "$root/tests/octave" --eval "$name") ||
    status=$?
  if [ "$status" -eq 99 ]; then
    echo "memcheck: $name: memory errors (see $log)"
    grep -E "^==[0-9]+== (Invalid|Conditional|Use of uninitialised|Mismatched)" "$log" | head -20 || true
    failed=1
  elif [ "$status" -ne 0 ]; then
    echo "memcheck: $name failed under valgrind (exit $status)"
    failed=1
  fi
  found=$(ours "$log")
  if [ -n "$found" ]; then
    echo "memcheck: $name: records in our code:"
    echo "$found"
    failed=1
  fi
done
exit $failed
