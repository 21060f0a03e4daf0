function varargout = demo_heart()
%DEMO_HEART  Multi-task SVM on the Statlog heart data: women and men as two tasks.
%   DEMO_HEART() trains on a fixed split of the 270 patients of
%   demo/data/heart.txt and prints the test error of each task for
%   - the multi-task model (both tasks in one training call),
%   - one model per task (each task trained alone),
%   - one pooled model (all patients as a single task),
%   for several values of mu. RESULTS = DEMO_HEART() also returns the table
%   as a struct array with fields mu, model, errors (1x2, per task), tested
%   (1x2) and nSV.
%
%   Tasks come from the sex feature (column 2 of the features): task 1 the
%   women, task 2 the men. The sex feature stays in the data, so the pooled
%   model can use it too. Every third patient of each task (the 3rd, 6th,
%   ... in file order) is a test patient, the others train.
%
%   The kernel is Ks(a,b) + [same task] * Kt(a,b) / mu. With one task in a
%   call every pair of samples is of the same task, so the task kernel
%   applies to every pair: the single-task baselines trained with the same
%   mu use the same kernel on each pair of their own samples as the
%   multi-task model does. What differs is only that the multi-task model
%   also compares samples across tasks, through Ks alone. With mu = Inf the
%   task kernel drops out and all three are ordinary SVMs with kernel Ks
%   (the multi-task one keeps a bias per task).
%
%   Trains with QUORVEL_TRAIN's exact solver and predicts with
%   QUORVEL_PREDICT. Needs the modules (build them with make.m) and the
%   toolbox on the path; the demo adds this checkout's folders if they are
%   missing.

  here = fileparts(mfilename('fullpath'));
  ensure_modules(here);

  data = load(fullfile(here, 'data', 'heart.txt'));
  labels = data(:, 1);
  features = data(:, 2:end);
  sex = features(:, 2);
  taskNames = {'women', 'men'};
  taskRows = {find(sex < 0), find(sex > 0)};

  % Fixed split: within each task, every third patient in file order tests.
  for t = 1:2
    rows = taskRows{t};
    isTest = mod((1:numel(rows))', 3) == 0;
    trainTasks(t) = struct('X', features(rows(~isTest), :), 'y', labels(rows(~isTest))); %#ok<AGROW>
    testTasks(t) = struct('X', features(rows(isTest), :), 'y', labels(rows(isTest)));    %#ok<AGROW>
  end

  % Gaussian kernels of width sqrt(d/2), i.e. exp(-|a-b|^2 / d): the usual
  % default scale for features in [-1, 1] (LIBSVM's gamma = 1/d).
  d = size(features, 2);
  sigma = sqrt(d / 2);
  C = 1;
  mus = [0.1 0.3 1 3 Inf];

  fprintf('Heart data: %d patients, %d features; task 1 = %s (%d), task 2 = %s (%d).\n', ...
          size(data, 1), d, taskNames{1}, numel(taskRows{1}), taskNames{2}, numel(taskRows{2}));
  fprintf('Split: every 3rd patient of a task tests: train %d + %d, test %d + %d.\n', ...
          numel(trainTasks(1).y), numel(trainTasks(2).y), numel(testTasks(1).y), numel(testTasks(2).y));
  fprintf('Kernels: shared and task Gaussian, sigma = %.3g each; C = %g.\n', sigma, C);
  fprintf('Test errors per task (errors/tested, rate), all = both tasks together.\n\n');
  fprintf('%-5s  %-16s  %-14s  %-14s  %-14s  %4s\n', 'mu', 'model', ...
          ['task 1 ' taskNames{1}], ['task 2 ' taskNames{2}], 'all', 'nSV');

  results = struct('mu', {}, 'model', {}, 'errors', {}, 'tested', {}, 'nSV', {});
  for mu = mus
    options = {'Sigma', sigma, 'Mu', mu, 'C', C, 'Solver', 'exact'};
    results(end + 1) = multi_task(trainTasks, testTasks, mu, options);  %#ok<AGROW>
    results(end + 1) = per_task(trainTasks, testTasks, mu, options);    %#ok<AGROW>
    results(end + 1) = pooled(trainTasks, testTasks, mu, options);      %#ok<AGROW>
    for r = results(end - 2:end)
      print_row(r);
    end
  end
  fprintf('\nmu = Inf: 1/mu = 0, the task kernel adds nothing (plain SVMs with kernel Ks).\n');
  % Only a caller that asks for the table gets it, so a call without a
  % semicolon prints the table once, not the struct array after it.
  if nargout > 0
    varargout{1} = results;
  end
end

function r = multi_task(trainTasks, testTasks, mu, options)
  % Both tasks in one call: one set of multipliers, one bias per task.
  model = quorvel_train(trainTasks, options{:});
  labels = quorvel_predict(model, testTasks);
  r = tally(mu, 'multi-task', labels, testTasks, model.nSV);
end

function r = per_task(trainTasks, testTasks, mu, options)
  % Each task trained and tested alone: its samples are task 1 of each call.
  labels = [];
  nSV = 0;
  for t = 1:numel(trainTasks)
    model = quorvel_train(trainTasks(t), options{:});
    labels = [labels; quorvel_predict(model, testTasks(t))];  %#ok<AGROW>
    nSV = nSV + model.nSV;
  end
  r = tally(mu, 'one per task', labels, testTasks, nSV);
end

function r = pooled(trainTasks, testTasks, mu, options)
  % All training samples as one task, tested as one stacked matrix.
  model = quorvel_train(struct('X', vertcat(trainTasks.X), 'y', vertcat(trainTasks.y)), options{:});
  labels = quorvel_predict(model, vertcat(testTasks.X));
  r = tally(mu, 'one pooled', labels, testTasks, model.nSV);
end

function r = tally(mu, model, labels, testTasks, nSV)
  % The labels come task by task in the order of the test tasks, so task
  % t's test samples are the next numel(testTasks(t).y) of them.
  errors = zeros(1, numel(testTasks));
  tested = zeros(1, numel(testTasks));
  first = 0;
  for t = 1:numel(testTasks)
    tested(t) = numel(testTasks(t).y);
    errors(t) = sum(labels(first + (1:tested(t))) ~= testTasks(t).y);
    first = first + tested(t);
  end
  r = struct('mu', mu, 'model', model, 'errors', errors, 'tested', tested, 'nSV', nSV);
end

function print_row(r)
  cells = cell(1, numel(r.errors) + 1);
  for t = 1:numel(r.errors)
    cells{t} = rate_cell(r.errors(t), r.tested(t));
  end
  cells{end} = rate_cell(sum(r.errors), sum(r.tested));
  fprintf('%-5g  %-16s  %-14s  %-14s  %-14s  %4d\n', r.mu, r.model, cells{:}, r.nSV);
end

function s = rate_cell(errors, tested)
  s = sprintf('%2d/%-3d %5.1f%%', errors, tested, 100 * errors / tested);
end

function ensure_modules(here)
  % Put this checkout's module and toolbox folders on the path when they
  % are not found yet.
  if exist('quorvel_mex', 'file') ~= 3 || exist('predquorvel_mex', 'file') ~= 3
    addpath(fullfile(fileparts(here), 'mex'));
  end
  if exist('quorvel_train', 'file') ~= 2
    addpath(fullfile(fileparts(here), 'toolbox'));
  end
  if exist('quorvel_mex', 'file') ~= 3
    error('demo_heart: quorvel_mex not found; run make.m at the top of the repository first.');
  end
end
