function wrong = grid_module_errors(caller, tasks, folds, K, opts, Cs, mus, widths, verbose)
%GRID_MODULE_ERRORS  The test errors of a cross-validated grid from
%   quorvel_grid_mex: for every (C, mu) of CS x MUS and every width pair
%   (the rows [Sigma TaskSigma] of WIDTHS), the held-out rows each of the
%   K folds (FOLDS{t}, as stratified_folds draws them) and task
%   misclassifies (labels -1/+1; the sign of the decision value, as
%   fold_errors counts it). One module call per width pair computes
%   its kernel values once for every fold, C and mu. OPTS gives the
%   kernels, 'Tolerance', 'Threads' and 'CacheMB'; with VERBOSE the
%   module's progress lines, after a line of CALLER naming the width pair
%   when there are several. WRONG is numel(CS) x numel(MUS) x W x K x T.
  T = numel(tasks);
  W = size(widths, 1);
  taskKernel = opts.TaskKernel;
  if isempty(taskKernel)
    taskKernel = opts.Kernel;  % as quorvel_train settles it
  end
  ktype = [double(strcmp(opts.Kernel, 'gaussian')), double(strcmp(taskKernel, 'gaussian'))];
  moduleOptions = struct('threads', opts.Threads, 'cacheMB', opts.CacheMB, 'verbose', verbose);
  if ~isempty(opts.Tolerance)
    moduleOptions.tolerance = opts.Tolerance;
  end
  foldOf = vertcat(folds{:}, zeros(0, 1));
  wrong = zeros(numel(Cs), numel(mus), W, K, T);
  for w = 1:W
    if verbose && W > 1
      fprintf('%s: width pair %d of %d (Sigma %g, TaskSigma %g), %d trainings on quorvel_grid_mex\n', caller, ...
              w, W, widths(w, 1), widths(w, 2), numel(Cs) * numel(mus) * K);
    end
    [~, info] = quorvel_grid_mex(tasks, ktype, widths(w, :), mus, Cs, foldOf, moduleOptions);
    % The module counts the folds up to the last one that holds a row
    % (fewer rows than folds leave the last ones empty).
    present = size(info.tested, 1);
    wrong(:, :, w, 1:present, :) = reshape(info.wrong, [numel(Cs), numel(mus), 1, present, T]);
  end
end
