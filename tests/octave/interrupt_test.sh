#!/usr/bin/env bash
# Ctrl-C in Octave: starts interrupt_training.m in octave-cli, sends the
# process SIGINT a second after its endless training has begun, as a user
# pressing Ctrl-C would, and passes when the script does (the training ended
# with the interrupt's message, the next one trained as before).
# Usage: interrupt_test.sh OCTAVE_CLI MODULE_DIR TEST_DIR [SCRIPT [group]]
# (SCRIPT: interrupt_training, the default, interrupt_fast_training,
# interrupt_grid, interrupt_grid_module or interrupt_grid_toolbox; with
# "group", octave-cli runs in a process group of its own and the signal
# goes to the whole group, its parallel workers too, as Ctrl-C in a
# terminal sends it)
set -uo pipefail
octave=$1
modules=$2
tests=$3
script=${4:-interrupt_training}
target=${5:-process}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

if [ "$target" = group ]; then
  setsid "$octave" --no-gui --norc --quiet --path "$modules" --path "$tests" --eval "$script" >"$log" 2>&1 &
else
  "$octave" --no-gui --norc --quiet --path "$modules" --path "$tests" --eval "$script" >"$log" 2>&1 &
fi
pid=$!
for _ in $(seq 600); do
  grep -q '^training$' "$log" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
sleep 1
if [ "$target" = group ]; then
  kill -INT -- "-$pid" 2>/dev/null
else
  kill -INT "$pid" 2>/dev/null
fi
echo "interrupt_test: sent SIGINT to octave-cli ($pid, $target)"
wait "$pid"
status=$?
cat "$log"
exit $status
