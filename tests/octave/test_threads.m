% The modules give the same bits on every thread count: a problem large
% enough to split its work, trained and predicted with QUORVEL_THREADS at
% 1, 2, 5 and an invalid value (which means the default), all against the
% single-threaded outputs.
[tasks, setup] = threaded_problem();
saved = getenv('QUORVEL_THREADS');
setenv('QUORVEL_THREADS', '1');
model = train_model(tasks, setup{:});
[pred, err] = predquorvel_mex(tasks, setup{:}, model{:});
for threads = {'2', '5', 'many'}
  setenv('QUORVEL_THREADS', threads{1});
  again = train_model(tasks, setup{:});
  for k = 1:6
    assert(same_bits(again{k}, model{k}), 'QUORVEL_THREADS=%s: training output %d differs', threads{1}, k);
  end
  [predAgain, errAgain] = predquorvel_mex(tasks, setup{:}, model{:});
  assert(same_bits(predAgain, pred) && same_bits(errAgain, err), 'QUORVEL_THREADS=%s: prediction differs', threads{1});
end
setenv('QUORVEL_THREADS', saved);
fprintf('test_threads: the same bits on 1, 2, 5 threads and the default\n');
