function grid_bench(repeats, which)
%GRID_BENCH  The multi-task grid of issue-sized model selection, timed:
%   four Fashion-MNIST class pairs as tasks, 500 rows each (N = 2000, d =
%   784), C {0.1, 1, 10} x mu {0.1, 1, 10} x two widths x 5 folds (90
%   trainings), by quorvel_grid_mex (every thread, and one), by
%   quorvel_grid on it (its default: 'toolbox', every thread, and
%   'toolbox1', one; the best model's training included), by quorvel_grid's
%   independent trainings ('Independent', true: serially, and with
%   'Parallel', true), and one training at the best cell. The runs
%   alternate, REPEATS rounds (default 3), and the medians are printed;
%   WHICH (default all of these) picks among 'grid', 'grid1', 'toolbox',
%   'toolbox1', 'serial', 'parallel', 'best', and also 'serial1' (the
%   trainings one by one on one thread each, 'Threads', 1) and 'cv',
%   'cv1', 'cvone', 'cvone1' (QUORVEL_CV of the best cell on the module
%   and one by one, every thread and one).
%   Run from the repository: octave-cli --path build/Release/mex --path
%   toolbox --path bench --eval 'grid_bench(3)'. bench/grid_bench.py runs
%   the peer (LIBSVM on precomputed Gram matrices) on the same rows and
%   folds (written here to /tmp/quorvel_grid_bench.mat).
  if nargin < 1
    repeats = 3;
  end
  if nargin < 2
    which = {'grid', 'grid1', 'toolbox', 'toolbox1', 'serial', 'parallel', 'best'};
  end
  tasks = fashion_tasks([6 0; 2 4; 5 7; 9 8], 500);
  Cs = [0.1 1 10];
  mus = [0.1 1 10];
  sigmas = [5 10];
  % The toolbox's folds (stratified, seed 1), as its grid draws them.
  g = quorvel_grid(tasks, 'C', Cs, 'Mu', mus, 'Sigma', sigmas, 'KFold', 5, 'Seed', 1, 'Verbose', false, ...
                   'Independent', true, 'Parallel', true);
  folds = vertcat(g.folds{:});
  X = vertcat(tasks.X);
  y = vertcat(tasks.y);
  taskOf = cell2mat(arrayfun(@(t) t * ones(numel(tasks(t).y), 1), 1:numel(tasks), 'UniformOutput', false)');
  save('/tmp/quorvel_grid_bench.mat', 'X', 'y', 'taskOf', 'folds', 'Cs', 'mus', 'sigmas', '-v7');
  times = struct();
  for name = which
    times.(name{1}) = [];
  end
  for r = 1:repeats
    for name = which
      switch name{1}
        case 'grid'
          [seconds, err, objective] = run_grid(tasks, Cs, mus, sigmas, folds, 0);
        case 'grid1'
          [seconds, err1] = run_grid(tasks, Cs, mus, sigmas, folds, 1);
        case 'toolbox'
          t0 = tic;
          gm = quorvel_grid(tasks, 'C', Cs, 'Mu', mus, 'Sigma', sigmas, 'KFold', 5, 'Seed', 1, 'Verbose', false);
          seconds = toc(t0);
        case 'toolbox1'
          t0 = tic;
          gm1 = quorvel_grid(tasks, 'C', Cs, 'Mu', mus, 'Sigma', sigmas, 'KFold', 5, 'Seed', 1, 'Verbose', false, ...
                             'Threads', 1);
          seconds = toc(t0);
        case 'serial'
          t0 = tic;
          gs = quorvel_grid(tasks, 'C', Cs, 'Mu', mus, 'Sigma', sigmas, 'KFold', 5, 'Seed', 1, 'Verbose', false, ...
                            'Independent', true);
          seconds = toc(t0);
        case 'serial1'
          t0 = tic;
          quorvel_grid(tasks, 'C', Cs, 'Mu', mus, 'Sigma', sigmas, 'KFold', 5, 'Seed', 1, 'Verbose', false, ...
                       'Independent', true, 'Threads', 1);
          seconds = toc(t0);
        case {'cv', 'cv1', 'cvone', 'cvone1'}
          t0 = tic;
          quorvel_cv(tasks, 'C', g.best.C, 'Mu', g.best.Mu, 'Sigma', g.best.Sigma, 'KFold', 5, 'Seed', 1, ...
                     'Verbose', false, 'Independent', strncmp(name{1}, 'cvone', 5), ...
                     'Threads', double(name{1}(end) == '1'));
          seconds = toc(t0);
        case 'parallel'
          t0 = tic;
          gp = quorvel_grid(tasks, 'C', Cs, 'Mu', mus, 'Sigma', sigmas, 'KFold', 5, 'Seed', 1, 'Verbose', false, ...
                            'Independent', true, 'Parallel', true);
          seconds = toc(t0);
        case 'best'
          t0 = tic;
          quorvel_train(tasks, 'C', g.best.C, 'Mu', g.best.Mu, 'Sigma', g.best.Sigma);
          seconds = toc(t0);
      end
      times.(name{1})(end + 1) = seconds;
      fprintf('round %d %-8s %8.3f s\n', r, name{1}, seconds);
      drawnow;  % the line out now
    end
  end
  fprintf('\nmedians over %d rounds:\n', repeats);
  for name = which
    fprintf('  %-8s %8.3f s\n', name{1}, median(times.(name{1})));
  end
  if exist('err', 'var')
    [bestErr, b] = min(err(:));
    [c, m, s] = ind2sub(size(err), b);
    fprintf('grid solver: best C %g mu %g sigma %g, error %.4f; toolbox: C %g mu %g sigma %g, error %.4f\n', ...
           Cs(c), mus(m), sigmas(s), bestErr, g.best.C, g.best.Mu, g.best.Sigma, g.bestError);
    fprintf('largest error gap per cell against the toolbox: %.4f (%d rows of %d)\n', ...
           max(abs(err(:) - g.error(:))), round(max(abs(err(:) - g.error(:))) * sum(folds > 0)), sum(folds > 0));
    save('/tmp/quorvel_grid_bench_result.mat', 'err', 'objective', 'g', '-v7');
  end
  if exist('gm', 'var')
    fprintf(['toolbox on the module: %s, best C %g mu %g sigma %g, error %.4f (one by one: %.4f); largest ' ...
             'error gap per cell %d rows of %d; the same best cell: %d\n'], gm.parallel, gm.best.C, gm.best.Mu, ...
            gm.best.Sigma, gm.bestError, g.bestError, round(max(abs(gm.error(:) - g.error(:))) * sum(folds > 0)), ...
            sum(folds > 0), isequal(gm.best, g.best));
  end
end

function [seconds, err, objective] = run_grid(tasks, Cs, mus, sigmas, folds, threads)
  t0 = tic;
  err = zeros(numel(Cs), numel(mus), numel(sigmas));
  objective = zeros(numel(Cs), numel(mus), 5, numel(sigmas));
  for s = 1:numel(sigmas)
    [err(:, :, s), info] = quorvel_grid_mex(tasks, [1 1], sigmas(s) * [1 1], mus, Cs, folds, ...
                                            struct('threads', threads));
    objective(:, :, :, s) = info.objective;
  end
  seconds = toc(t0);
end
