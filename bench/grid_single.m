function grid_single(perTask, repeats)
%GRID_SINGLE  The single-task grid of the issue: Fashion-MNIST sandals (+1)
%   against sneakers, PERTASK rows (2000 or 6000), C {0.1, 1, 10, 100} x
%   three Gaussian widths x 5 folds, by quorvel_grid_mex on one thread and
%   on every thread (mu = Inf: the task term vanishes, one task, one
%   bias); medians of REPEATS runs (default 3). The rows and folds go to
%   /tmp/quorvel_grid_single.mat for bench/grid_single.py, LIBSVM's 5-fold
%   cross-validation of every cell on one core.
  if nargin < 2
    repeats = 3;
  end
  tasks = fashion_tasks([5 7], perTask);
  y = tasks.y;
  folds = zeros(numel(y), 1);
  for label = [-1 1]
    rows = find(y == label);
    folds(rows) = mod((0:numel(rows) - 1)', 5) + 1;
  end
  Cs = [0.1 1 10 100];
  sigmas = [3 5 8];
  X = tasks.X;
  save('/tmp/quorvel_grid_single.mat', 'X', 'y', 'folds', 'Cs', 'sigmas', '-v7');
  t1 = zeros(1, repeats);
  tAll = zeros(1, repeats);
  for r = 1:repeats
    for threads = [1 0]
      t0 = tic;
      err = zeros(numel(Cs), numel(sigmas));
      for s = 1:numel(sigmas)
        err(:, s) = quorvel_grid_mex(tasks, [1 1], sigmas(s) * [1 1], Inf, Cs, folds, struct('threads', threads));
      end
      if threads == 1
        t1(r) = toc(t0);
      else
        tAll(r) = toc(t0);
      end
    end
    fprintf('round %d: one thread %.3f s, every thread %.3f s\n', r, t1(r), tAll(r));
    drawnow;  % the line out now
  end
  [bestErr, b] = min(err(:));
  [c, s] = ind2sub(size(err), b);
  fprintf('N = %d: one thread %.3f s, every thread %.3f s (medians of %d); best C %g sigma %g error %.4f\n', ...
         numel(y), median(t1), median(tAll), repeats, Cs(c), sigmas(s), bestErr);
  disp(err);
end
