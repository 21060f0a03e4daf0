function model = quorvel_train(tasks, varargin)
%QUORVEL_TRAIN  Train a multi-task kernel SVM; the model in one struct.
%   MODEL = QUORVEL_TRAIN(TASKS, Name, Value, ...) trains one classifier
%   over the T tasks of the struct array TASKS (tasks(t).X, M x d, one row
%   per sample; tasks(t).y, M x 1, labels -1 or +1), as QUORVEL_MEX does,
%   and returns the model as a struct that QUORVEL_PREDICT takes. The
%   decision value of a sample x of task t is
%
%     f(x) = sum_i alpha(i)*svY(i) * ( Ks(svX(i,:), x)
%                                      + [svTask(i) == t] * Kt(svX(i,:), x) / Mu )
%            + bias(t)
%
%   Options (names match without regard to case):
%     'Kernel'      'gaussian' (default) or 'linear': the shared kernel Ks.
%                   Gaussian: Ks(a, b) = exp(-|a - b|^2 / (2*Sigma^2)).
%     'Sigma'       the shared Gaussian width; default sqrt(d/2) (LIBSVM's
%                   gamma = 1/d, for features scaled to [-1, 1]).
%     'TaskKernel'  the task kernel Kt; default: the shared one.
%     'TaskSigma'   its width; default: Sigma.
%     'Mu'          Kt enters as Kt/Mu; default 1; Inf turns it off.
%     'C'           the box constraint, 0 <= alpha <= C; default 1.
%     'Solver'      'fast' (the cached solver, QUORVEL_FAST_MEX) or
%                   'exact' (QUORVEL_MEX: the exact solver, the same bits
%                   on every build). Default: 'fast' where QUORVEL_FAST_MEX
%                   is built, else 'exact'.
%     'Tolerance'   the fast solver's stopping tolerance (its default
%                   1e-3); the exact solver's is fixed at 1e-3.
%     'Threads'     threads to train with; 0 (default) leaves the choice to
%                   the module (QUORVEL_THREADS, else every core). For the
%                   exact solver QUORVEL_THREADS is set for the call and
%                   restored after it, also when it fails.
%
%   MODEL has the options as used (kernel, sigma, taskKernel, taskSigma,
%   mu, C, solver, tolerance, threads), their module form (ktype, kwidth),
%   the six outputs of QUORVEL_MEX under their names (alpha, svTask, bias,
%   svX, svY, nSV), taskCount and dimension, and info, what the training
%   reported: seconds (wall time of the call) and, from the fast solver,
%   iterations, objective, maxViolation, cacheHitRate and solverSeconds
%   (its own time). It holds only
%   numbers, text and structs, so SAVE and LOAD keep it in both hosts.
%
%   Errors: quorvel:badTasks (TASKS is no struct array with X and y),
%   quorvel:unknownOption (a misspelt option), quorvel:badOption (a value
%   of the wrong kind), quorvel:noFastSolver ('Solver', 'fast' without
%   QUORVEL_FAST_MEX); the module's own errors (quorvel:badInput, ...)
%   pass through. An exact training that reaches its step limit ends with
%   quorvel:notConverged and a message that names the fast solver, which
%   trains the same model. The exact solver is slow on separable data under
%   a linear kernel with many features and a large C (see QUORVEL_MEX).
%
%   Example:
%     X1 = [randn(20,2) + 1; randn(20,2) - 1];  y = [ones(20,1); -ones(20,1)];
%     X2 = [randn(20,2) + [1.5 0.5]; randn(20,2) - [1.5 0.5]];
%     tasks = struct('X', {X1, X2}, 'y', {y, y});
%     model = quorvel_train(tasks, 'Sigma', 1, 'C', 10, 'Solver', 'exact');
%     [labels, scores, err, taskErr] = quorvel_predict(model, tasks);
%
%   See also QUORVEL_PREDICT, QUORVEL_CV, QUORVEL_GRID, QUORVEL_MEX.

  [taskCount, dimension] = check_tasks('quorvel_train', tasks, true);
  opts = parse_options('quorvel_train', train_option_table(), varargin);
  opts = complete_options(opts, dimension);

  ktype = [kernel_flag(opts.Kernel), kernel_flag(opts.TaskKernel)];
  kwidth = [opts.Sigma, opts.TaskSigma];
  started = tic;
  if strcmp(opts.Solver, 'exact')
    threadSetting = threads_for_call(opts.Threads);  %#ok<NASGU> restores QUORVEL_THREADS when cleared
    try
      [alpha, svTask, bias, svX, svY, nSV] = quorvel_mex(tasks, ktype, kwidth, opts.Mu, opts.C);
    catch failure
      exact_training_error(failure);  % names the fast solver where the step limit ended it
    end
    clear threadSetting;
    info = struct('seconds', toc(started));
  else
    fastOptions = struct('threads', opts.Threads);
    if ~isempty(opts.Tolerance)
      fastOptions.tolerance = opts.Tolerance;
    end
    [alpha, svTask, bias, svX, svY, nSV, reported] = ...
        quorvel_fast_mex(tasks, ktype, kwidth, opts.Mu, opts.C, fastOptions);
    info = struct('seconds', toc(started));
    for name = fieldnames(reported)'
      if strcmp(name{1}, 'seconds')
        info.solverSeconds = reported.seconds;  % the module's own count, without the call around it
      else
        info.(name{1}) = reported.(name{1});
      end
    end
  end

  model = struct('kernel', opts.Kernel, 'sigma', opts.Sigma, 'taskKernel', opts.TaskKernel, ...
                 'taskSigma', opts.TaskSigma, 'mu', opts.Mu, 'C', opts.C, 'solver', opts.Solver, ...
                 'tolerance', opts.Tolerance, 'threads', opts.Threads, 'ktype', ktype, 'kwidth', kwidth);
  model.alpha = alpha;
  model.svTask = svTask;
  model.bias = bias;
  model.svX = svX;
  model.svY = svY;
  model.nSV = nSV;
  model.taskCount = taskCount;
  model.dimension = dimension;
  model.info = info;
end

function opts = complete_options(opts, dimension)
  % The defaults that depend on the data or on other options.
  if isempty(opts.Sigma)
    opts.Sigma = sqrt(dimension / 2);
  end
  if isempty(opts.TaskKernel)
    opts.TaskKernel = opts.Kernel;
  end
  if isempty(opts.TaskSigma)
    opts.TaskSigma = opts.Sigma;
  end
  haveFast = exist('quorvel_fast_mex', 'file') == 3;
  if isempty(opts.Solver)
    if haveFast
      opts.Solver = 'fast';
    else
      opts.Solver = 'exact';
    end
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

function restore = threads_for_call(threads)
  % Sets QUORVEL_THREADS for one exact training; the returned object puts
  % the old value back when it is cleared or goes out of scope, also on an
  % error. 0 leaves the variable alone.
  restore = [];
  if threads == 0
    return;
  end
  old = getenv('QUORVEL_THREADS');
  setenv('QUORVEL_THREADS', sprintf('%d', threads));
  restore = onCleanup(@() restore_variable('QUORVEL_THREADS', old));
end

function restore_variable(name, old)
  if isempty(old) && exist('unsetenv', 'builtin')
    unsetenv(name);  % Octave: unset, as it was
  else
    setenv(name, old);  % MATLAB: an empty value removes the variable
  end
end
