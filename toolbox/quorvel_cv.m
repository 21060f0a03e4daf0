function cv = quorvel_cv(varargin)
%QUORVEL_CV  k-fold cross-validation of a multi-task SVM.
%   CV = QUORVEL_CV(X, Y, TASK, 'KFold', K, 'Seed', S, Name, Value, ...)
%   or CV = QUORVEL_CV(TASKS, ...) (the data in either form of
%   QUORVEL_TRAIN: any labels of two classes or more, any task ids) splits
%   every task's samples into K folds, trains with QUORVEL_TRAIN on all but
%   one fold and tests on that fold, for each fold in turn. The other
%   options are those of QUORVEL_TRAIN and go to every training: 'Weights'
%   (one per row, as QUORVEL_TRAIN takes them) give each fold's training
%   the weights of its rows, 'ClassWeight' goes to every training as given
%   ('balanced' worked out on each fold's training rows, as scikit-learn's
%   cross-validation does); 'Probability' and 'DecisionShape' change no
%   label, so the folds train without them. With the fast solver (the
%   default where it is built), two classes and no weights, the folds go
%   to QUORVEL_GRID_MEX as a grid of one cell: the kernel values of all
%   rows computed once for every fold, the folds trained side by side on
%   the threads; the same optimum as the trainings one by one, within the
%   solver's tolerance (5 times faster on 2000 rows of 784 features).
%
%   Options:
%     'KFold'     the number of folds, 2 or more; default 5.
%     'Seed'      a whole number, 0 or more; default 1. The folds are
%                 stratified by task and by class (each fold gets its
%                 share of each task's samples of each class) and drawn
%                 from a generator of their own seeded with S: the same
%                 folds in MATLAB and Octave, whatever the host's random
%                 state.
%     'Parallel'  false (default) or true: the folds train side by side,
%                 as in QUORVEL_GRID (parfor in MATLAB, parcellfun in
%                 Octave; one thread per training). The results are the
%                 same either way. With QUORVEL_GRID_MEX it changes
%                 nothing (the module's threads run the folds).
%     'Independent', 'CacheMB'  as in QUORVEL_GRID: true trains the folds
%                 one by one with QUORVEL_TRAIN; the module's memory for
%                 kernel values in megabytes (default 1000).
%     'Verbose'   true (default): a progress line; false: silent.
%
%   CV has fields
%     error      the cross-validation error: test errors over all folds
%                divided by the number of samples (an error is a sample
%                whose decision value has the sign opposite to its label;
%                with more than two classes, one given another class)
%     taskError  1 x T, the same per task (NaN for a task without rows)
%     foldError  1 x K, the error rate of each fold's test samples
%     errors     K x T, the test errors of each fold and task
%     tested     K x T, the test samples of each fold and task
%     folds      1 x T cell, folds{t}(i) the fold of the i-th sample of
%                task t (of tasks(t), or of the rows of X with task
%                CV.tasks(t), in their order)
%     rowFold    N x 1, the fold of each row of X (of vertcat(tasks.X) in
%                the struct form)
%     tasks, classes  the task ids and the classes, as in the model
%     KFold, Seed, options (the training options as given) and parallel
%     ('module': QUORVEL_GRID_MEX; 'serial', 'parfor' or 'parcellfun')
%
%   Errors: those of QUORVEL_TRAIN, and quorvel:unknownOption or
%   quorvel:badOption for a misspelt or ill-typed option.
%
%   See also QUORVEL_GRID, QUORVEL_TRAIN.

  [tasks, data, optionArgs] = training_set('quorvel_cv', varargin);
  trainSpec = train_option_table();
  trainSpec = trainSpec(~strcmp(trainSpec(:, 1), 'Seed'), :);  % the folds' Seed, below
  known = [{'KFold', 5, 'folds'; 'Seed', 1, 'count'; 'Parallel', false, 'flag'; 'Verbose', true, 'flag'; ...
            'Independent', false, 'flag'; 'CacheMB', 1000, 'count'}; trainSpec];
  opts = parse_options('quorvel_cv', known, optionArgs);
  widths = kernel_widths('quorvel_cv', opts, data.dimension);  % refuses Sigma with Gamma before any training
  trainArgs = given_train_args(opts, trainSpec);
  [foldArgs, weights] = fold_train_args('quorvel_cv', opts, trainSpec, tasks, data);
  k = opts.KFold;
  folds = stratified_folds(tasks, k, opts.Seed);
  T = numel(tasks);
  if grid_module_usable(opts, data)
    % The kernel values computed once for every fold: a grid of one cell.
    wrong = grid_module_errors('quorvel_cv', tasks, folds, k, opts, opts.C, opts.Mu, ...
                               [widths.Sigma, widths.TaskSigma], opts.Verbose);
    errors = reshape(wrong, k, T);
    mode = 'module';
  else
    mode = parallel_mode('quorvel_cv', opts.Parallel, opts.Verbose);
    unitArgs = unit_train_args(foldArgs, opts.Solver, mode);
    % A handle to the private function, taken here where it is in scope: the
    % workers call it from outside this folder.
    foldErrors = @fold_errors;
    results = run_units('quorvel_cv', @(f) foldErrors(tasks, folds, f, unitArgs, weights), 1:k, mode, opts.Verbose);
    errors = vertcat(results{:});
  end
  tested = zeros(k, T);
  for f = 1:k
    for t = 1:T
      tested(f, t) = sum(folds{t} == f);
    end
  end
  cv = summarize_folds(errors, tested);
  cv.folds = folds;
  cv.rowFold = row_folds(folds, data);
  cv.tasks = data.tasks;
  cv.classes = data.classes;
  cv.KFold = k;
  cv.Seed = opts.Seed;
  cv.options = struct();
  for a = 1:2:numel(trainArgs)
    cv.options.(trainArgs{a}) = trainArgs{a + 1};
  end
  cv.parallel = mode;
end
