function g = quorvel_grid(varargin)
%QUORVEL_GRID  Choose C, mu and the kernel widths by cross-validation.
%   G = QUORVEL_GRID(X, Y, TASK, 'C', [...], 'Mu', [...], 'Sigma', [...],
%   'TaskSigma', [...], 'KFold', K, 'Seed', S, 'Parallel', TF, Name, Value,
%   ...) or G = QUORVEL_GRID(TASKS, ...) (the data in either form of
%   QUORVEL_TRAIN) cross-validates (as QUORVEL_CV, the same folds for
%   every combination) every combination of the values given, then trains
%   the best combination on all the data. The other options are those of
%   QUORVEL_TRAIN and go to every training, as in QUORVEL_CV (each fold's
%   rows keep their 'Weights'; several classes count a row given another
%   class as an error); the best model gets them all, 'Probability' and
%   'DecisionShape' too, and the grid's 'Seed' as its own.
%
%   With the fast solver (the default where it is built) and two classes,
%   the grid goes to QUORVEL_GRID_MEX, one call per pair of widths: the
%   kernel values of all rows are computed once for every fold, C and mu,
%   each training starts from its neighbour's solution along C, and the
%   folds' chains run side by side on the threads ('Threads'). Each
%   training ends at the fast solver's stopping rule, so its model is the
%   optimum an independent training reaches within 'Tolerance': the same
%   error counts, but for a rare row whose decision value lies within the
%   tolerance of 0. On the multi-task grid of bench/grid_bench.m (2000
%   rows, 90 trainings) this was 19 times faster than the trainings one by
%   one, and 10 times faster than them with 'Parallel', true (or with
%   'Threads', 1 for both). 'Weights',
%   'ClassWeight', more than two classes and the exact solver keep the
%   trainings one by one (the module trains every row with one C, on two
%   classes), as does 'Independent', true.
%
%   Options:
%     'C', 'Mu'      vectors of values above 0 (Inf allowed); default 1.
%     'Sigma'        shared Gaussian widths; default sqrt(d/2).
%     'Gamma'        the same as gammas (Sigma = 1/sqrt(2*Gamma)); give
%                    Sigma or Gamma, not both.
%     'TaskSigma'    task Gaussian widths ('TaskGamma': as gammas);
%                    default: the same as Sigma in each combination (not a
%                    dimension of the grid).
%     'KFold', 'Seed'  as in QUORVEL_CV; default 5 and 1. The best model's
%                    probability folds are drawn from the same Seed.
%     'Parallel'     false (default) or true: the trainings one by one
%                    run on MATLAB's parallel pool (parfor, on the pool the
%                    user opened, a cluster's included) or, in Octave, on
%                    the parallel package's parcellfun (one process per
%                    core); each training then uses one thread ('Threads',
%                    1). Where neither is at hand the grid runs serially
%                    and says so. The results are the same either way. With
%                    QUORVEL_GRID_MEX (above) it changes nothing: the
%                    module already runs the grid on every core ('Threads'
%                    sets how many); to spread a grid over machines, give
%                    'Independent', true with it, or see the onlyFold
%                    option of QUORVEL_GRID_MEX. Ctrl-C ends the grid
%                    with quorvel:interrupted either way.
%     'Independent'  false (default) or true: every (fold, combination)
%                    a training of its own with QUORVEL_TRAIN, as before
%                    the grid module (for comparison, or for 'Parallel').
%     'CacheMB'      the memory QUORVEL_GRID_MEX keeps kernel values in,
%                    in megabytes, a whole number (default 1000: the whole
%                    kernel matrix up to about 11000 rows; less keeps
%                    columns and computes the others again, the same
%                    results, slower). The trainings one by one ignore it.
%     'Verbose'      true (default): progress (trainings done of all and
%                    the time left; with the module its own lines, at most
%                    one a second, after a line for each pair of widths);
%                    false: silent.
%
%   G has fields
%     error      the CV error of every combination, numel(C) x numel(Mu)
%                x numel(Sigma) x numel(TaskSigma) (trailing 1s dropped)
%     taskError  the same with the task as one more, last dimension
%     C, Mu, Sigma, TaskSigma   the values searched (TaskSigma empty when
%                it follows Sigma); Gamma, TaskGamma the widths as gammas
%     best       the best combination, fields C, Mu, Sigma, TaskSigma,
%                Gamma, TaskGamma: the lowest error, the first in the order
%                of g.error on a tie (C varying fastest, so the smallest C
%                and mu win)
%     bestError  its CV error
%     model      QUORVEL_TRAIN's model of the best combination on all data
%                (with the caller's labels and task ids)
%     KFold, Seed, folds, rowFold (as in QUORVEL_CV), options (the other
%     training options), seconds,
%     and parallel, how the trainings ran ('module': QUORVEL_GRID_MEX;
%     'serial', 'parfor' or 'parcellfun': one by one).
%
%   Errors: those of QUORVEL_TRAIN and QUORVEL_CV, and quorvel:interrupted
%   (Ctrl-C).
%
%   Example (X, sick and task as in the QUORVEL_TRAIN example):
%     g = quorvel_grid(X, sick, task, 'C', [0.1 1 10], 'Mu', [0.1 1 10], 'KFold', 3);
%     quorvel_plot_grid(g);
%     [labels, scores] = quorvel_predict(g.model, X, task);
%
%   See also QUORVEL_CV, QUORVEL_PLOT_GRID, QUORVEL_TRAIN, QUORVEL_GRID_MEX.

  started = tic;
  [tasks, data, optionArgs, dataArgs] = training_set('quorvel_grid', varargin);
  trainSpec = train_option_table();
  searched = {'C', 'Mu', 'Sigma', 'Gamma', 'TaskSigma', 'TaskGamma'};
  others = trainSpec(~ismember(trainSpec(:, 1), [searched, {'Seed'}]), :);  % Seed: the folds', below
  known = [{'C', 1, 'positives'; 'Mu', 1, 'positives'; 'Sigma', [], 'finite positives'; ...
            'Gamma', [], 'finite positives'; 'TaskSigma', [], 'finite positives'; ...
            'TaskGamma', [], 'finite positives'; 'KFold', 5, 'folds'; 'Seed', 1, 'count'; ...
            'Parallel', false, 'flag'; 'Verbose', true, 'flag'; 'Independent', false, 'flag'; ...
            'CacheMB', 1000, 'count'}; others];
  opts = parse_options('quorvel_grid', known, optionArgs);
  otherArgs = given_train_args(opts, others);
  [foldArgs, weights] = fold_train_args('quorvel_grid', opts, others, tasks, data);

  followsSigma = isempty(opts.TaskSigma) && isempty(opts.TaskGamma);
  widths = kernel_widths('quorvel_grid', opts, data.dimension);
  values = {opts.C(:)', opts.Mu(:)', widths.Sigma(:)', widths.TaskSigma(:)'};
  gammas = {widths.Gamma(:)', widths.TaskGamma(:)'};
  if followsSigma
    values{4} = NaN;  % one slot: the combination's own Sigma
    gammas{2} = NaN;
  end
  shape = cellfun(@numel, values);
  combos = grid_combinations(values, followsSigma);
  k = opts.KFold;
  folds = stratified_folds(tasks, k, opts.Seed);

  T = numel(tasks);
  tested = zeros(k, T);
  for t = 1:T
    for f = 1:k
      tested(f, t) = sum(folds{t} == f);
    end
  end
  if grid_module_usable(opts, data)
    % Each width pair's kernel values computed once, for every fold, C and
    % mu: the module's threads are the parallelism ('Parallel' adds none).
    pairs = combos(1:shape(1) * shape(2):end, 3:4);
    wrong = grid_module_errors('quorvel_grid', tasks, folds, k, opts, values{1}, values{2}, pairs, opts.Verbose);
    counts = reshape(wrong, [size(combos, 1), k, T]);
    mode = 'module';
  else
    [counts, mode] = independent_counts(tasks, folds, combos, foldArgs, weights, opts);
  end
  comboError = zeros(size(combos, 1), 1);
  comboTaskError = zeros(size(combos, 1), T);
  for c = 1:size(combos, 1)
    s = summarize_folds(reshape(counts(c, :, :), k, T), tested);
    comboError(c) = s.error;
    comboTaskError(c, :) = s.taskError;
  end

  g.error = reshape(comboError, [shape 1]);
  g.taskError = reshape(comboTaskError, [shape T]);
  g.C = values{1};
  g.Mu = values{2};
  g.Sigma = values{3};
  g.Gamma = gammas{1};
  if followsSigma
    g.TaskSigma = [];
    g.TaskGamma = [];
  else
    g.TaskSigma = values{4};
    g.TaskGamma = gammas{2};
  end
  [g.bestError, b] = min(comboError);
  g.best = struct('C', combos(b, 1), 'Mu', combos(b, 2), 'Sigma', combos(b, 3), 'TaskSigma', combos(b, 4), ...
                  'Gamma', gammas{1}(find(values{3} == combos(b, 3), 1)), 'TaskGamma', []);
  if followsSigma
    g.best.TaskGamma = g.best.Gamma;
  else
    g.best.TaskGamma = gammas{2}(find(values{4} == combos(b, 4), 1));
  end
  % The best model from the data as given, so that it keeps the user's
  % labels and task ids; the widths as the user gave them (Sigma or Gamma).
  widthArgs = {'Sigma', g.best.Sigma, 'TaskSigma', g.best.TaskSigma};
  if ~isempty(opts.Gamma)
    widthArgs(1:2) = {'Gamma', g.best.Gamma};
  end
  if ~isempty(opts.TaskGamma)
    widthArgs(3:4) = {'TaskGamma', g.best.TaskGamma};
  end
  finalArgs = [otherArgs, {'Seed', opts.Seed}];  % the model's own seed (its probabilities) is the folds'
  if isempty(opts.Solver)
    finalArgs = [finalArgs, {'Solver', default_solver()}];
  end
  oldWarning = warning('off', 'quorvel:oneClass');  % said once already, for the same data
  restore = onCleanup(@() warning(oldWarning));
  g.model = quorvel_train(dataArgs{:}, 'C', g.best.C, 'Mu', g.best.Mu, widthArgs{:}, finalArgs{:});
  clear restore;
  g.KFold = k;
  g.Seed = opts.Seed;
  g.folds = folds;
  g.rowFold = row_folds(folds, data);
  g.options = struct();
  for a = 1:2:numel(otherArgs)
    g.options.(otherArgs{a}) = otherArgs{a + 1};
  end
  g.parallel = mode;
  g.seconds = toc(started);
end

function [counts, mode] = independent_counts(tasks, folds, combos, foldArgs, weights, opts)
  % Every (fold, combination) a training of its own with quorvel_train,
  % serially or side by side ('Parallel'): COUNTS(c, f, t) the test errors
  % of combination c on fold f and task t.
  k = opts.KFold;
  mode = parallel_mode('quorvel_grid', opts.Parallel, opts.Verbose);
  unitArgs = cell(size(combos, 1), 1);
  for c = 1:size(combos, 1)
    unitArgs{c} = unit_train_args([{'C', combos(c, 1), 'Mu', combos(c, 2), 'Sigma', combos(c, 3), ...
                                    'TaskSigma', combos(c, 4)}, foldArgs], opts.Solver, mode);
  end
  % A handle to the private function, taken here where it is in scope: the
  % workers call it from outside this folder.
  foldErrors = @fold_errors;
  unit = @(u) foldErrors(tasks, folds, mod(u - 1, k) + 1, unitArgs{ceil(u / k)}, weights);
  % Larger C takes longer to train: those units go first.
  [~, costliest] = sort(-combos(:, 1));
  order = reshape(bsxfun(@plus, (costliest' - 1) * k, (1:k)'), 1, []);
  results = run_units('quorvel_grid', unit, order, mode, opts.Verbose);
  counts = zeros(size(combos, 1), k, numel(tasks));
  for c = 1:size(combos, 1)
    counts(c, :, :) = reshape(vertcat(results{(c - 1) * k + (1:k)}), [1, k, numel(tasks)]);
  end
end

function combos = grid_combinations(values, followsSigma)
  % One row [C Mu Sigma TaskSigma] per combination, C varying fastest.
  [c, m, s, ts] = ndgrid(values{:});
  combos = [c(:), m(:), s(:), ts(:)];
  if followsSigma
    combos(:, 4) = combos(:, 3);
  end
end
