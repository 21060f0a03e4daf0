function nSV = train_one_thread(tasks, setup)
% TRAIN_ONE_THREAD  nSV of a training on one thread, as a worker process of
% the parallel package should train (QUORVEL_THREADS=1 in each worker).
  setenv('QUORVEL_THREADS', '1');
  model = train_model(tasks, setup{:});
  nSV = model{6};
end
