function model = quorvel_train(varargin)
%QUORVEL_TRAIN  Train a multi-task kernel SVM.
%   MODEL = QUORVEL_TRAIN(X, Y, TASK, Name, Value, ...) trains one
%   classifier over the tasks of the samples in the rows of X (N x d):
%   Y holds their labels and TASK their tasks, one of each per row.
%   MODEL = QUORVEL_TRAIN(TASKS, Name, Value, ...) does the same with the
%   tasks in a struct array (tasks(t).X, M x d; tasks(t).y, M x 1), the
%   form QUORVEL_MEX takes: task t is tasks(t). The two forms give the
%   same model, bit for bit, for the same rows in the same order.
%
%     Y      the classes, two or more values: numbers (-1/+1, 0/1, 1/2,
%            ...), logicals, a char array (one character, or one row, per
%            sample), a cell array of strings (and in MATLAB string or
%            categorical). The model keeps them in MODEL.classes, sorted
%            (numbers ascending, text as SORT orders it) and QUORVEL_PREDICT
%            answers in these values. Of two classes the second is trained
%            as +1 (as Python's quorvel and scikit-learn do); labels that
%            are all -1 or all +1 keep the classes -1 and +1. More than two
%            are trained one-vs-one, as LIBSVM and scikit-learn's SVC: a
%            binary model for every pair of classes i < j (MODEL.pairs, in
%            the order 1-2, 1-3, ..., 2-3, ...) over the rows of those two
%            classes, class i trained as +1; a task without rows of both
%            keeps no multipliers in that pair's model. A label is the
%            class with the most votes of the pairs, a tie going to the
%            class that comes first in MODEL.classes.
%     TASK   one id per row: whole numbers, text or categories, any values;
%            the model keeps them, sorted, in MODEL.tasks (task t of the
%            model is MODEL.tasks(t)). Left out (QUORVEL_TRAIN(X, Y, ...)),
%            all rows are one task.
%     X      numeric; sparse, single, integer and logical X are converted
%            to full double. No NaN or Inf (remove such rows or impute).
%
%   The decision value of a sample x of task t is
%
%     f(x) = sum_i alpha(i)*svY(i) * ( Ks(svX(i,:), x)
%                                      + [svTask(i) == t] * Kt(svX(i,:), x) / Mu )
%            + bias(t)
%
%   over the support vectors i of every task: the shared kernel Ks links
%   the tasks, the task kernel Kt/Mu lets each task differ.
%
%   Options (names match without regard to case):
%     'Kernel'      'gaussian' (default) or 'linear': the shared kernel Ks.
%                   Gaussian: Ks(a, b) = exp(-|a - b|^2 / (2*Sigma^2))
%                                      = exp(-Gamma*|a - b|^2).
%     'Sigma'       the shared Gaussian width; default sqrt(d/2) (LIBSVM's
%                   default gamma = 1/d, for features scaled to [-1, 1]).
%     'Gamma'       the same width as LIBSVM and scikit-learn give it:
%                   Sigma = 1/sqrt(2*Gamma). Give Sigma or Gamma, not both.
%     'TaskKernel'  the task kernel Kt; default: the shared one.
%     'TaskSigma'   its width; default: Sigma. 'TaskGamma': the same as a
%                   gamma (give one of the two).
%     'Mu'          Kt enters as Kt/Mu; default 1; Inf turns it off. Small
%                   Mu lets the tasks differ, large Mu ties them together.
%                   On one task (with Kt = Ks) the kernel is (1 + 1/Mu)*K:
%                   Mu = 1 makes it 2K (the classifier LIBSVM trains on K
%                   with 2C), and 'Mu', Inf is the plain SVM that LIBSVM
%                   trains with the same C and gamma.
%     'C'           the box constraint, 0 <= alpha <= C; default 1.
%     'Solver'      'fast' (the cached solver, QUORVEL_FAST_MEX) or
%                   'exact' (QUORVEL_MEX: the exact solver, the same bits
%                   on every build). Default: 'fast' where QUORVEL_FAST_MEX
%                   is built, else 'exact', with a warning (once a
%                   session, quorvel:exactSolver) that says how to build
%                   the fast one.
%     'Tolerance'   the fast solver's stopping tolerance (its default
%                   1e-3); the exact solver's is fixed at 1e-3.
%     'Threads'     threads to train with; 0 (default) leaves the choice to
%                   the module (QUORVEL_THREADS, else every core). For the
%                   exact solver QUORVEL_THREADS is set for the call and
%                   restored after it, also when it fails.
%     'Weights'     a weight per row (finite, above 0): row i's multiplier is
%                   bounded by C*w(i), LIBSVM's and fitcsvm's sample weights
%                   (a weight of 2 trains as the row given twice). In the
%                   flat form one per row of X, in its order; in the
%                   struct form one per sample, task by task (tasks(1)'s
%                   rows, then tasks(2)'s, ...). To give a row no weight,
%                   leave it out.
%     'ClassWeight' a weight per class, in the order of MODEL.classes
%                   (sorted), multiplying the weights of its rows; or
%                   'balanced', n / (k * n_c) for the n rows, k classes and
%                   n_c rows of class c over every task, as scikit-learn's.
%                   Weights that differ between rows need the fast solver;
%                   equal weights (the same for every row) multiply C, and
%                   the exact solver takes them too.
%     'DecisionShape'  'ovr' (default) or 'ovo': with more than two
%                   classes, the scores of QUORVEL_PREDICT, a column per
%                   class or per pair (as SVC's decision_function_shape).
%     'Probability' false (default) or true: the model also gives class
%                   probabilities (QUORVEL_PREDICT's fifth output), as
%                   LIBSVM's -b 1 and SVC's probability=True: Platt's
%                   sigmoid on decision values from a 5-fold
%                   cross-validation inside the training (folds drawn
%                   within each task and class from 'Seed'), fitted by the
%                   Newton method of Lin, Lin and Weng (2007); a sigmoid per
%                   task where the task holds 10 rows or more of each class
%                   (of each pair's two, with several), the one fitted on
%                   every task's values for the others; several classes by
%                   the pairwise coupling of Wu, Lin and Weng (2004), as
%                   LIBSVM. Each model is trained five more times.
%     'Seed'        a whole number, 0 or more (default 1): the seed of those
%                   folds. The same call gives the same probabilities, in
%                   MATLAB and Octave, whatever the host's random state.
%
%   Typing the model's name shows it in a few lines (tasks, classes and
%   pairs, kernels, C and mu, weights, support vectors per task or per
%   pair, probabilities, solver, training time). Its fields read as a
%   struct's: the options as used (kernel, sigma, gamma, taskKernel,
%   taskSigma, taskGamma, mu, C, solver, tolerance, threads,
%   decisionShape, probability, seed), their module form (ktype, kwidth),
%   the six outputs of QUORVEL_MEX under their names (alpha, svTask, bias,
%   svX, svY, nSV; with more than two classes each a 1 x P cell, entry p
%   the model of the pair pairs(p, :)), pairs (P x 2 class indices, empty
%   for two classes), classWeight (k x 1, the class weights used),
%   weighted (whether 'Weights' were given), probA and probB (the
%   sigmoids 1 / (1 + exp(A*f + B)), one row per pair (one for two
%   classes) and a column per task; empty without 'Probability'),
%   taskCount, dimension, classes (k x 1), tasks (taskCount x 1), samples
%   (the training rows per task) and info, what the training reported:
%   seconds (wall time of the call) and, from the fast solver,
%   iterations, objective, maxViolation, cacheHitRate and solverSeconds
%   (its own time; with several classes one per pair). STRUCT(MODEL)
%   gives them as a plain struct. SAVE and LOAD keep the model in both
%   hosts; QUORVEL_PREDICT also takes the models that earlier versions of
%   the toolbox saved.
%
%   Errors: each message says what is wrong and how to mend it.
%   quorvel:badTasks (the data: not one label or task id per row, X
%   transposed, an empty task list, NaN or Inf in X, tasks of different
%   widths), quorvel:badLabels (one label value only, a missing label,
%   labels of different kinds), quorvel:unknownOption (a misspelt option),
%   quorvel:badOption (a value of the wrong kind, Sigma with Gamma; a
%   weight that is not above 0 or not finite, weights not one per row or
%   per class, weights that differ between rows with the exact solver),
%   quorvel:noFastSolver ('Solver', 'fast' without QUORVEL_FAST_MEX); the
%   modules' own errors (quorvel:notConverged, quorvel:interrupted,
%   quorvel:noMemory) pass through. An exact training that reaches its step
%   limit ends with quorvel:notConverged and a message that names the fast
%   solver, which trains the same model: the exact solver is slow on
%   separable data under a linear kernel with many features and a large C
%   (see QUORVEL_MEX). A task with samples of one class only trains, with
%   the warning quorvel:oneClass.
%
%   Example:
%     X1 = [randn(20,2) + 1; randn(20,2) - 1];  y = [ones(20,1); -ones(20,1)];
%     X2 = [randn(20,2) + [1.5 0.5]; randn(20,2) - [1.5 0.5]];
%     tasks = struct('X', {X1, X2}, 'y', {y, y});
%     model = quorvel_train(tasks, 'Sigma', 1, 'C', 10, 'Solver', 'exact');
%     [labels, scores, err, taskErr] = quorvel_predict(model, tasks);
%     X = [X1; X2];  task = [ones(40,1); 2*ones(40,1)];  sick = [y; y] > 0;
%     flat = quorvel_train(X, sick, task, 'Sigma', 1, 'C', 10, 'Solver', 'exact');
%     [sickPredicted, s] = quorvel_predict(flat, X, task);
%     kind = 1 + (X(:, 1) > 0) + (X(:, 2) > 0);   % three classes
%     three = quorvel_train(X, kind, task, 'Probability', true, 'ClassWeight', 'balanced');
%     [kindPredicted, ovr, e, te, prob] = quorvel_predict(three, X, task, kind);
%
%   See also QUORVEL_PREDICT, QUORVEL_CV, QUORVEL_GRID, QUORVEL_MEX.

  [tasks, data, optionArgs] = training_set('quorvel_train', varargin);
  opts = parse_options('quorvel_train', train_option_table(), optionArgs);
  opts = complete_options(opts, data.dimension);
  [rowWeights, classWeight] = sample_weights('quorvel_train', opts.Weights, opts.ClassWeight, tasks, data);
  C = opts.C;
  if ~isempty(rowWeights) && all(rowWeights == rowWeights(1))
    % Equal weights are one C: the exact solver's problem too.
    C = C * rowWeights(1);
    rowWeights = [];
  elseif ~isempty(rowWeights) && strcmp(opts.Solver, 'exact')
    error('quorvel:badOption', ['quorvel_train: ''Weights'' and ''ClassWeight'' that differ between rows need ' ...
           '''Solver'', ''fast'': the exact solver keeps one C for every row. Build quorvel_fast_mex (make.m) ' ...
           'or leave the weights out.']);
  end

  ktype = [kernel_flag(opts.Kernel), kernel_flag(opts.TaskKernel)];
  kwidth = [opts.Sigma, opts.TaskSigma];
  setup = struct('ktype', ktype, 'kwidth', kwidth, 'mu', opts.Mu, 'C', C, 'solver', opts.Solver, ...
                 'tolerance', opts.Tolerance, 'threads', opts.Threads);
  k = size(data.classes, 1);
  started = tic;
  if k == 2
    pairs = zeros(0, 2);
    [parts, reported] = train_binary(tasks, rowWeights, setup);
    probA = [];
    probB = [];
    if opts.Probability
      [probA, probB] = fit_sigmoids(tasks, rowWeights, setup, opts.Seed);
    end
  else
    [pairs, parts, reported, probA, probB] = train_pairs(tasks, rowWeights, setup, k, opts);
  end
  info = struct('seconds', toc(started));
  for name = fieldnames(reported)'
    if strcmp(name{1}, 'seconds')
      info.solverSeconds = reported.seconds;  % the module's own count, without the call around it
    else
      info.(name{1}) = reported.(name{1});
    end
  end

  model = struct('kernel', opts.Kernel, 'sigma', opts.Sigma, 'gamma', opts.Gamma, ...
                 'taskKernel', opts.TaskKernel, 'taskSigma', opts.TaskSigma, 'taskGamma', opts.TaskGamma, ...
                 'mu', opts.Mu, 'C', opts.C, 'solver', opts.Solver, 'tolerance', opts.Tolerance, ...
                 'threads', opts.Threads, 'ktype', ktype, 'kwidth', kwidth);
  model.alpha = parts{1};
  model.svTask = parts{2};
  model.bias = parts{3};
  model.svX = parts{4};
  model.svY = parts{5};
  model.nSV = parts{6};
  model.taskCount = data.taskCount;
  model.dimension = data.dimension;
  model.classes = data.classes;
  model.tasks = data.tasks;
  model.samples = data.samples;
  model.info = info;
  model.classWeight = classWeight;
  model.weighted = ~isempty(opts.Weights);
  model.pairs = pairs;
  model.decisionShape = opts.DecisionShape;
  model.probability = opts.Probability;
  model.probA = probA;
  model.probB = probB;
  model.seed = opts.Seed;
  model = quorvel_model(model);
end

function [pairs, parts, reported, probA, probB] = train_pairs(tasks, rowWeights, setup, k, opts)
  % One-vs-one, as LIBSVM and scikit-learn's SVC: a binary model for every
  % pair of classes i < j over the rows of those two, class i trained as
  % +1; a task without rows of both keeps no multipliers in that model.
  % Each of the six parts is a cell, one entry per pair; the module's
  % account a row per number, one column per pair.
  [second, first] = find(tril(true(k), -1));
  pairs = [first, second];
  P = size(pairs, 1);
  parts = repmat({cell(1, P)}, 1, 6);
  reported = struct();
  probA = zeros(P, numel(tasks));
  probB = zeros(P, numel(tasks));
  allClasses = vertcat(tasks.y, zeros(0, 1));
  for p = 1:P
    pairTasks = tasks;
    for t = 1:numel(tasks)
      y = tasks(t).y;
      mine = y == pairs(p, 1) | y == pairs(p, 2);
      pairTasks(t).X = tasks(t).X(mine, :);
      pairTasks(t).y = 2 * double(y(mine) == pairs(p, 1)) - 1;
    end
    pairWeights = [];
    if ~isempty(rowWeights)
      pairWeights = rowWeights(allClasses == pairs(p, 1) | allClasses == pairs(p, 2));
    end
    [model, account] = train_binary(pairTasks, pairWeights, setup);
    for part = 1:6
      parts{part}{p} = model{part};
    end
    for name = fieldnames(account)'
      reported.(name{1})(1, p) = account.(name{1});
    end
    if opts.Probability
      [probA(p, :), probB(p, :)] = fit_sigmoids(pairTasks, pairWeights, setup, opts.Seed);
    end
  end
  if ~opts.Probability
    probA = [];
    probB = [];
  end
end

function opts = complete_options(opts, dimension)
  % The defaults that depend on the data or on other options.
  opts = kernel_widths('quorvel_train', opts, dimension);
  if isempty(opts.TaskKernel)
    opts.TaskKernel = opts.Kernel;
  end
  haveFast = exist('quorvel_fast_mex', 'file') == 3;
  if isempty(opts.Solver)
    opts.Solver = default_solver();
  end
  if strcmp(opts.Solver, 'fast') && ~haveFast
    error('quorvel:noFastSolver', 'quorvel_train: ''Solver'', ''fast'' needs quorvel_fast_mex, which is not built here.');
  end
  if strcmp(opts.Solver, 'exact')
    if ~isempty(opts.Tolerance) && opts.Tolerance ~= 1e-3
      error('quorvel:badOption', ...
            'quorvel_train: option ''Tolerance'' applies to the fast solver; the exact solver''s is fixed at 1e-3.');
    end
    opts.Tolerance = 1e-3;
  elseif isempty(opts.Tolerance)
    opts.Tolerance = 1e-3;
  end
end

function flag = kernel_flag(name)
  flag = double(strcmp(name, 'gaussian'));
end
