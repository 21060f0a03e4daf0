% After a training on several threads the process forks (as the parallel
% package's workers do) and the child trains and predicts again: it must
% end, neither hang nor crash, with the parent's bits. Then the parallel
% package's parcellfun, where it is installed, trains in two forked workers
% with QUORVEL_THREADS=1 as the help texts advise.
[tasks, setup] = threaded_problem();
saved = getenv('QUORVEL_THREADS');
setenv('QUORVEL_THREADS', '4');
model = train_model(tasks, setup{:});
pred = predquorvel_mex(tasks, setup{:}, model{:});

pid = fork();
if pid == 0
  % The child: its exit status tells the parent what it found.
  status = 1;
  try
    again = train_model(tasks, setup{:});
    same = all(cellfun(@same_bits, again, model)) && same_bits(predquorvel_mex(tasks, setup{:}, again{:}), pred);
    status = 2 - same;
  catch
  end
  exit(status);
end
assert(pid > 0, 'fork failed');
deadline = time() + 120;
done = false;
while ~done && time() < deadline
  [finished, status] = waitpid(pid, WNOHANG());
  done = finished == pid;
  if ~done
    pause(0.05);
  end
end
if ~done
  kill(pid, 9);
  error('test_fork: the forked child did not end within 120 s');
end
assert(WIFEXITED(status) && WEXITSTATUS(status) == 1, ...
       'test_fork: the forked child failed (status %d; 2: other bits, 1 expected)', status);

if ~isempty(ver('parallel')) || exist('parcellfun') == 2
  try
    pkg('load', 'parallel');
  catch
  end
end
if exist('parcellfun') == 2
  counts = parcellfun(2, @(t) train_one_thread(t, setup), {tasks, tasks(1:2)}, 'VerboseLevel', 0);
  firstTwo = train_model(tasks(1:2), setup{:});
  assert(isequal(counts, [model{6}, firstTwo{6}]), 'test_fork: parcellfun workers trained other models');
  fprintf('test_fork: a forked child and two parcellfun workers trained as the parent did\n');
else
  fprintf('test_fork: a forked child trained as the parent did (no parallel package for parcellfun)\n');
end
setenv('QUORVEL_THREADS', saved);
