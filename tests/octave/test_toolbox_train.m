% quorvel_train and quorvel_predict: the exact solver's model is
% quorvel_mex's, bit for bit; predictions are predquorvel_mex's; scores'
% signs give the labels; a saved and loaded model predicts the same;
% QUORVEL_THREADS is restored; misspelt and ill-typed options are refused.
add_toolbox();
tasks = small_tasks();
d = 2;

% {options, ktype, kwidth, mu, C} of the same training.
same = {
  {},                                                          [1 1], sqrt(d / 2) * [1 1], 1, 1
  {'Sigma', 0.7, 'C', 10, 'Mu', 0.5},                           [1 1], [0.7 0.7], 0.5, 10
  {'Kernel', 'linear', 'TaskKernel', 'Gaussian', 'TaskSigma', 2}, [0 1], [sqrt(d / 2) 2], 1, 1
  {'kernel', 'linear', 'mu', Inf, 'c', 3},                      [0 0], sqrt(d / 2) * [1 1], Inf, 3
};
for k = 1:size(same, 1)
  model = quorvel_train(tasks, 'Solver', 'exact', same{k, 1}{:});
  expected = train_model(tasks, same{k, 2:5});
  names = {'alpha', 'svTask', 'bias', 'svX', 'svY', 'nSV'};
  for n = 1:6
    assert(same_bits(model.(names{n}), expected{n}), 'case %d: %s is quorvel_mex''s', k, names{n});
  end
  assert(isequal(model.ktype, same{k, 2}) && same_bits(model.kwidth, same{k, 3}) && ...
         model.mu == same{k, 4} && model.C == same{k, 5}, 'case %d: the model keeps its parameters', k);
  assert(strcmp(model.solver, 'exact') && model.taskCount == 2 && model.dimension == 2 && ...
         model.info.seconds >= 0, 'case %d: solver, task count, dimension, info', k);

  % Prediction: predquorvel_mex's labels and error rate; the signs of the
  % scores are the labels; the task errors counted here.
  [pred, err, scores] = predquorvel_mex(tasks, same{k, 2:5}, expected{:});
  [labels, s, e, taskErr] = quorvel_predict(model, tasks);
  assert(isequal(labels, pred(:, 1)) && same_bits(e, err) && same_bits(s, scores), 'case %d: as the module', k);
  assert(isequal(labels, 2 * (s > 0) - 1), 'case %d: the signs of the scores give the labels', k);
  y = vertcat(tasks.y);
  wrong = (s > 0 & y < 0) | (s < 0 & y > 0);
  assert(isequal(taskErr, [mean(wrong(1:5)), mean(wrong(6:9))]), 'case %d: the task errors', k);
  assert(isequal(quorvel_predict(model, tasks), labels), 'case %d: one output, the same labels', k);
end

% Without labels (no field y) no error rate; NaN marks a label unknown,
% left out of the rates; a one-task model takes a matrix.
model = quorvel_train(tasks, 'Solver', 'exact', 'C', 10);
[labels, ~, e, taskErr] = quorvel_predict(model, struct('X', {tasks.X}));
assert(isequal(labels, quorvel_predict(model, tasks)) && isnan(e) && all(isnan(taskErr)), 'labels unknown');
partly = tasks;
partly(1).y(1) = -partly(1).y(1);  % one error among the three known labels
partly(1).y(2:3) = NaN;
partly(2).y(:) = NaN;
[~, ~, e, taskErr] = quorvel_predict(model, partly);
assert(e == 1 / 3 && taskErr(1) == e && isnan(taskErr(2)), 'NaN labels left out of the rates');
one = quorvel_train(tasks(1), 'Solver', 'exact');
assert(isequal(quorvel_predict(one, tasks(1).X), quorvel_predict(one, tasks(1))), 'a matrix for one task');
[~, ~, e, taskErr] = quorvel_predict(model, struct('X', {zeros(0, 2), tasks(2).X}, 'y', {[], tasks(2).y}));
assert(isnan(taskErr(1)) && ~isnan(taskErr(2)) && e == taskErr(2), 'a test task without rows');

% Saved and loaded in both formats, the model predicts the same bits.
[labels, scores] = quorvel_predict(model, tasks);
for format = {'-v7', '-mat'}
  file = [tempname() '.mat'];
  save(format{1}, file, 'model');
  saved = load(file);
  delete(file);
  [l, s] = quorvel_predict(saved.model, tasks);
  assert(isequal(saved.model, model) && isequal(l, labels) && same_bits(s, scores), ...
         'a model saved with %s predicts the same', format{1});
end

% 'Threads' sets QUORVEL_THREADS for the exact training only, and puts the
% old value back, also when the training fails (a quorvel_mex that fails,
% ahead on the path); unset stays unset.
failing = tempname();
mkdir(failing);
fid = fopen(fullfile(failing, 'quorvel_mex.m'), 'w');
fprintf(fid, 'function varargout = quorvel_mex(varargin)\n  error(''quorvel:notConverged'', ''Training did not converge.'');\nend\n');
fclose(fid);
for old = {'7', ''}
  if isempty(old{1})
    unsetenv('QUORVEL_THREADS');
  else
    setenv('QUORVEL_THREADS', old{1});
  end
  quorvel_train(tasks, 'Solver', 'exact', 'Threads', 2);
  assert(strcmp(getenv('QUORVEL_THREADS'), old{1}), 'QUORVEL_THREADS restored after a training');
  addpath(failing);
  expect_error_id('quorvel:notConverged', 'Training did not converge...', 1, @quorvel_train, tasks, ...
                  'Solver', 'exact', 'Threads', 2);
  rmpath(failing);
  assert(strcmp(getenv('QUORVEL_THREADS'), old{1}), 'QUORVEL_THREADS restored after a failed training');
end
unsetenv('QUORVEL_THREADS');
confirm_recursive_rmdir(false);
rmdir(failing, 's');

% The fast solver, where it is built: the default, and quorvel_fast_mex's
% outputs bit for bit, with the tolerance and threads passed on and its info
% kept; its own option errors pass through.
if exist('quorvel_fast_mex', 'file') == 3
  fast = quorvel_train(tasks, 'Sigma', 0.7, 'C', 10, 'Mu', 0.5, 'Tolerance', 1e-6, 'Threads', 2);
  expected = cell(1, 7);
  [expected{:}] = quorvel_fast_mex(tasks, [1 1], [0.7 0.7], 0.5, 10, struct('tolerance', 1e-6, 'threads', 2));
  names = {'alpha', 'svTask', 'bias', 'svX', 'svY', 'nSV'};
  for n = 1:6
    assert(same_bits(fast.(names{n}), expected{n}), 'fast: %s is quorvel_fast_mex''s', names{n});
  end
  assert(strcmp(fast.solver, 'fast') && fast.tolerance == 1e-6 && fast.threads == 2, 'fast: the options kept');
  for field = {'iterations', 'objective', 'maxViolation', 'cacheHitRate'}
    assert(isequal(fast.info.(field{1}), expected{7}.(field{1})), 'fast: info.%s', field{1});
  end
  assert(fast.info.maxViolation <= 1e-6 && fast.info.seconds >= 0, 'fast: converged to the tolerance');
  [labels, scores] = quorvel_predict(fast, tasks);
  assert(isequal(labels, 2 * (scores > 0) - 1), 'fast: the signs of the scores give the labels');
  expect_error_id('quorvel:badInput', 'Option "threads" must be a whole number from 0 to 1024.', 1, ...
                  @quorvel_train, tasks, 'Threads', 2000);
end

% {identifier, message (part, ending in ...), function, arguments}.
refused = {
  'quorvel:unknownOption', 'quorvel_train: unknown option ''Sigms''...', @quorvel_train, {tasks, 'Sigms', 1}
  'quorvel:badOption', 'option ''C'' must be a real scalar above 0.', @quorvel_train, {tasks, 'C', -1}
  'quorvel:badOption', 'option ''C'' must be a real scalar above 0.', @quorvel_train, {tasks, 'C', [1 2]}
  'quorvel:badOption', 'option ''Mu'' must be a real scalar above 0.', @quorvel_train, {tasks, 'Mu', 'one'}
  'quorvel:badOption', 'option ''Sigma'' must be a finite real scalar above 0.', @quorvel_train, {tasks, 'Sigma', Inf}
  'quorvel:badOption', 'option ''Kernel'' must be ''gaussian'' or ''linear''.', @quorvel_train, {tasks, 'Kernel', 'poly'}
  'quorvel:badOption', 'option ''Solver'' must be ''fast'' or ''exact''.', @quorvel_train, {tasks, 'Solver', 2}
  'quorvel:badOption', 'option ''Threads'' must be a whole number, 0 or more.', @quorvel_train, {tasks, 'Threads', 1.5}
  'quorvel:badOption', 'option ''Tolerance'' applies to the fast solver...', @quorvel_train, ...
                       {tasks, 'Solver', 'exact', 'Tolerance', 1e-4}
  'quorvel:badOption', 'options come in name-value pairs...', @quorvel_train, {tasks, 'C'}
  'quorvel:badOption', 'argument 2 must be an option name...', @quorvel_train, {tasks, 3, 1}
  'quorvel:badTasks', 'quorvel_train: the labels are missing...', @quorvel_train, {7}
  'quorvel:badTasks', 'the tasks must be a struct array...', @quorvel_train, {struct('X', {tasks.X})}
  'quorvel:badModel', 'quorvel_predict: the model must come from quorvel_train...', @quorvel_predict, ...
                      {struct('alpha', 1), tasks}
};
if exist('quorvel_fast_mex', 'file') ~= 3
  refused(end + 1, :) = {'quorvel:noFastSolver', '''Solver'', ''fast'' needs quorvel_fast_mex...', @quorvel_train, ...
                         {tasks, 'Solver', 'fast'}};
end
for k = 1:size(refused, 1)
  expect_error_id(refused{k, 1}, refused{k, 2}, 1, refused{k, 3}, refused{k, 4}{:});
end

% Every toolbox function has a help text with its call and its errors;
% quorvel_train's example runs as written.
for name = {'quorvel_train', 'quorvel_predict', 'quorvel_cv', 'quorvel_grid', 'quorvel_plot_grid'}
  text = get_help_text(name{1});
  assert(~isempty(strfind(text, [upper(name{1}) '('])) && ~isempty(strfind(text, 'Errors:')), 'help %s', name{1});
end
text = get_help_text('quorvel_train');
example = text(strfind(text, 'Example:') + 8:strfind(text, 'See also') - 1);
randn('state', 3);
evalc(strjoin(strtrim(strsplit(example, sprintf('\n'))), sprintf('\n')));
assert(strcmp(model.solver, 'exact') && numel(labels) == 80 && numel(taskErr) == 2 && err >= 0, ...
       'the quorvel_train example trains and predicts');
