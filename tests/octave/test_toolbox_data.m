% Data as users hold it: every kind of two labels trains the model of
% -1/+1 labels and predicts in its own values; the flat form (X, y, task)
% trains and predicts the struct form's bits, answering in the caller's
% row order; Gamma is Sigma's other name; a model saved by the toolbox's
% first version still loads and predicts; the model shows itself in a few
% lines and survives save and load.
1;  % a script file whose helper functions come first

function values = relabel(y, negative, positive)
  % The -1/+1 column y in the two values given (numbers, logicals, char
  % rows or cell strings), in the kind of those values.
  plus = y > 0;
  if iscell(negative)
    values = negative(ones(numel(y), 1));
    values(plus) = positive;
  elseif ischar(negative)
    values = repmat(negative, numel(y), 1);
    values(plus, :) = repmat(positive, sum(plus), 1);
  else
    values = repmat(negative, numel(y), 1);
    values(plus) = positive;
  end
end

function same_model(model, reference, what)
  for name = {'alpha', 'svTask', 'bias', 'svX', 'svY', 'nSV'}
    assert(same_bits(model.(name{1}), reference.(name{1})), '%s: %s differs from the -1/+1 model', what, name{1});
  end
end

add_toolbox();
tasks = small_tasks();
setup = {'Solver', 'exact', 'Sigma', 0.7, 'C', 10, 'Mu', 0.5};
reference = quorvel_train(tasks, setup{:});
test = tasks;
test(1).y(1) = -test(1).y(1);  % one test error, so that the rates are not all 0
[refLabels, refScores, refErr, refTaskErr] = quorvel_predict(reference, test);
assert(refErr > 0, 'the test set has an error');

% {kind, value trained as -1, value trained as +1}: the second in sorted
% order is +1 whatever order the samples come in.
kinds = {
  '0/1',        0,           1
  '1/2',        1,           2
  'any two',    -7.5,        3e4
  'int8',       int8(-1),    int8(1)
  'uint8 0/1',  uint8(0),    uint8(1)
  'single',     single(0.5), single(2)
  'logical',    false,       true
  'char',       'B',         'M'
  'char rows',  'benign',    'malign'
  'cell',       {'no'},      {'yes'}
};
for k = 1:size(kinds, 1)
  [what, negative, positive] = kinds{k, :};
  mine = tasks;
  mineTest = test;
  for t = 1:2
    mine(t).y = relabel(tasks(t).y, negative, positive);
    mineTest(t).y = relabel(test(t).y, negative, positive);
  end
  model = quorvel_train(mine, setup{:});
  same_model(model, reference, what);
  assert(isequal(model.classes, [negative; positive]) && strcmp(class(model.classes), class(negative)), ...
         '%s: the classes kept in their own kind', what);
  [labels, scores, err, taskErr] = quorvel_predict(model, mineTest);
  assert(isequal(labels, relabel(refLabels, negative, positive)) && strcmp(class(labels), class(negative)), ...
         '%s: the labels in the user''s values', what);
  assert(same_bits(scores, refScores) && same_bits(err, refErr) && same_bits(taskErr, refTaskErr), ...
         '%s: the scores and rates of -1/+1', what);
end

% Kinds only MATLAB has (string, categorical): the same, where the host has
% them.
if exist('categorical', 'file') || exist('categorical', 'builtin')
  for k = 1:2
    mine = tasks;
    for t = 1:2
      if k == 1
        mine(t).y = categorical(relabel(tasks(t).y, {'no'}, {'yes'}));
      else
        mine(t).y = string(relabel(tasks(t).y, {'no'}, {'yes'}));
      end
    end
    model = quorvel_train(mine, setup{:});
    same_model(model, reference, class(mine(1).y));
    assert(isequal(cellstr(quorvel_predict(model, mine)), relabel(quorvel_predict(reference, tasks), {'no'}, {'yes'})), ...
           '%s: the labels', class(mine(1).y));
  end
else
  fprintf('test_toolbox_data: this host has no categorical or string; those label kinds not tested.\n');
end

% All labels +1 (or -1) still train as -1/+1 did: classes -1 and +1.
allPlus = tasks;
allPlus(1).y(:) = 1;
allPlus(2).y(:) = 1;
old = warning('off', 'quorvel:oneClass');
assert(isequal(quorvel_train(allPlus, setup{:}).classes, [-1; 1]), 'all labels +1: classes -1, +1');
warning(old);

% The flat form: rows of the two tasks shuffled together, task ids of any
% kind, labels 0/1; the model of the struct form of the same rows (each
% task's rows in the order they come) bit for bit, and predictions in the
% caller's row order.
X = vertcat(tasks.X);
y = vertcat(tasks.y);
testY = vertcat(test.y);
taskOf = [ones(5, 1); 2 * ones(4, 1)];
shuffle = [7 2 9 1 5 3 8 4 6]';
Xs = X(shuffle, :);
ts = taskOf(shuffle);
rowsOf = [find(ts == 1); find(ts == 2)];  % the caller's row of each row of the struct form
grouped = struct('X', {Xs(ts == 1, :), Xs(ts == 2, :)}, 'y', {y(shuffle(ts == 1)), y(shuffle(ts == 2))});
groupedTest = struct('X', {grouped.X}, 'y', {testY(shuffle(ts == 1)), testY(shuffle(ts == 2))});
structModel = quorvel_train(grouped, setup{:});
[l, s, expectedErr, expectedTaskErr] = quorvel_predict(structModel, groupedTest);
expectedLabels(rowsOf, 1) = l;
expectedScores(rowsOf, 1) = s;
idKinds = {[3; 11], {'left'; 'right'}, ['ab'; 'cd'], [false; true]};
for k = 1:numel(idKinds)
  ids = idKinds{k};
  if ischar(ids)
    task = ids(ts, :);
  else
    task = ids(ts);
  end
  model = quorvel_train(Xs, (y(shuffle) + 1) / 2, task, setup{:});
  same_model(model, structModel, sprintf('flat form, task ids %d', k));
  assert(isequal(model.tasks, ids) && isequal(model.classes, [0; 1]) && isequal(model.samples, [5 4]), ...
         'flat form, task ids %d: the model keeps them', k);
  [labels, scores, err, taskErr] = quorvel_predict(model, Xs, task, (testY(shuffle) + 1) / 2);
  assert(isequal(labels, (expectedLabels + 1) / 2) && same_bits(scores, expectedScores) && ...
         same_bits(err, expectedErr) && same_bits(taskErr, expectedTaskErr), ...
         'flat form, task ids %d: the caller''s rows', k);
  assert(isequal(quorvel_predict(model, Xs(1:3, :), task(1:3, :)), (expectedLabels(1:3) + 1) / 2), ...
         'flat form, task ids %d: a test set without labels', k);
end
% The whole struct-form model is the flat form's with tasks 1..T (but for
% the training time).
flat = struct(quorvel_train(X, y, taskOf, setup{:}));
whole = struct(reference);
flat.info = whole.info;
assert(isequal(flat, whole), 'the flat form with tasks 1, 2 is the struct form');
% One task: no task ids needed.
oneTask = quorvel_train(tasks(1).X, tasks(1).y, setup{:});
same_model(oneTask, quorvel_train(tasks(1), setup{:}), 'one task, flat form');
assert(isequal(quorvel_predict(oneTask, tasks(1).X), quorvel_predict(oneTask, tasks(1))), 'one task: X alone');

% Sparse, single and logical X are converted, not refused: the model and
% the scores of their double values.
for k = 1:3
  converted = tasks;
  for t = 1:2
    switch k
      case 1
        converted(t).X = sparse(tasks(t).X);
      case 2
        converted(t).X = single(tasks(t).X);
      otherwise
        converted(t).X = tasks(t).X > 0.5;
    end
  end
  model = quorvel_train(converted, setup{:});
  asDouble = struct('X', cellfun(@(v) double(full(v)), {converted.X}, 'UniformOutput', false), 'y', {tasks.y});
  same_model(model, quorvel_train(asDouble, setup{:}), class(converted(1).X));
  [~, s] = quorvel_predict(model, converted);
  [~, expected] = quorvel_predict(model, asDouble);
  assert(same_bits(s, expected), '%s test X', class(converted(1).X));
end

% cross-validation and grid in the flat form: the struct form's numbers.
cvTasks = cv_tasks();
cvX = vertcat(cvTasks.X);
cvY = vertcat(cvTasks.y);
cvTask = [repmat({'one'}, 14, 1); repmat({'two'}, 12, 1)];
search = {'KFold', 2, 'Seed', 4, 'Solver', 'exact', 'Sigma', 0.8, 'Verbose', false};
a = quorvel_cv(cvTasks, search{:});
b = quorvel_cv(cvX, (cvY > 0) * 5, cvTask, search{:});
assert(isequal(a.errors, b.errors) && isequal(a.folds, b.folds) && isequal(b.tasks, {'one'; 'two'}) && ...
       isequal(b.classes, [0; 5]), 'quorvel_cv: the flat form');
% The fold of each row, in the caller's order: with the rows of the tasks
% interleaved, each task's rows in order hold that task's folds.
mixed = [26:-2:2, 1:2:25];
c = quorvel_cv(cvX(mixed, :), cvY(mixed), cvTask(mixed), search{:});
assert(isequal(a.rowFold, vertcat(a.folds{:})) && isequal(b.rowFold, a.rowFold), 'quorvel_cv: rowFold');
assert(isequal(c.rowFold(strcmp(cvTask(mixed), 'one')), c.folds{1}) && ...
       isequal(c.rowFold(strcmp(cvTask(mixed), 'two')), c.folds{2}), 'quorvel_cv: rowFold in the caller''s order');
g = quorvel_grid(cvTasks, 'C', [0.5 5], search{:});
h = quorvel_grid(cvX, (cvY > 0) * 5, cvTask, 'C', [0.5 5], search{:});
assert(isequal(g.error, h.error) && isequal(g.best, h.best) && isequal(h.model.tasks, {'one'; 'two'}) && ...
       isequal(h.model.classes, [0; 5]) && same_bits(g.model.alpha, h.model.alpha) && ...
       isequal(h.rowFold, b.rowFold), 'quorvel_grid: the flat form');

% Gamma: K = exp(-gamma |a - b|^2), the width sigma = 1/sqrt(2 gamma);
% TaskGamma likewise; in a grid a dimension as Sigma is.
gamma = 1 / (2 * 0.7^2);
viaGamma = quorvel_train(tasks, 'Solver', 'exact', 'Gamma', gamma, 'TaskGamma', 2, 'C', 10, 'Mu', 0.5);
viaSigma = quorvel_train(tasks, 'Solver', 'exact', 'Sigma', 1 / sqrt(2 * gamma), 'TaskSigma', 0.5, 'C', 10, 'Mu', 0.5);
same_model(viaGamma, viaSigma, 'Gamma');
assert(viaGamma.gamma == gamma && viaGamma.taskGamma == 2 && viaGamma.taskSigma == 0.5 && ...
       isequal(viaSigma.kwidth, viaGamma.kwidth), 'Gamma and TaskGamma kept with their widths');
byGamma = quorvel_grid(cvTasks, 'Gamma', [0.5 2], 'KFold', 2, 'Seed', 4, 'Solver', 'exact', 'Verbose', false);
bySigma = quorvel_grid(cvTasks, 'Sigma', [1 0.5], 'KFold', 2, 'Seed', 4, 'Solver', 'exact', 'Verbose', false);
assert(isequal(byGamma.error, bySigma.error) && isequal(byGamma.Gamma, [0.5 2]) && ...
       byGamma.model.gamma == byGamma.best.Gamma, 'quorvel_grid: Gamma as a dimension');

% Parallel cross-validation (Octave's parallel package, when installed):
% the serial numbers.
if ~isempty(pkg('list', 'parallel'))
  p = quorvel_cv(cvTasks, search{:}, 'Parallel', true);
  assert(strcmp(p.parallel, 'parcellfun') && isequal(p.errors, a.errors), 'quorvel_cv in parallel');
end

% A model saved by the toolbox's first version (a plain struct, labels
% -1/+1) loads and predicts its own labels and scores, also in the flat
% form.
here = fileparts(mfilename('fullpath'));
saved = load(fullfile(here, 'fixtures', 'model_v0_1.mat'));
assert(isstruct(saved.model) && ~isfield(saved.model, 'classes'), 'the fixture is an old model');
[labels, scores] = quorvel_predict(saved.model, saved.tasks);
assert(isequal(labels, saved.labels) && same_bits(scores, saved.scores), 'an old model predicts as it did');
[labels, scores] = quorvel_predict(saved.model, vertcat(saved.tasks.X), [ones(5, 1); 2 * ones(4, 1)]);
assert(isequal(labels, saved.labels) && same_bits(scores, saved.scores), 'an old model in the flat form');
[~, ~, e] = quorvel_predict(saved.model, saved.tasks);
assert(e == 0, 'an old model: its training set without errors');

% The model in a few lines, with what a user asks of it first; save and
% load keep it (with its class) in every format.
model = quorvel_train(Xs, (y(shuffle) + 1) / 2, idKinds{2}(ts), setup{:});
shown = evalc('model');
lines = strsplit(strtrim(shown), sprintf('\n'));
for part = {'2 tasks', 'classes 0, 1', '''left'', ''right''', 'sigma 0.7', 'C, mu            10, 0.5', ...
            '6 of 9 samples', '4 of 5, 2 of 4', 'exact'}
  assert(~isempty(strfind(shown, part{1})), 'the display shows "%s": %s', part{1}, shown);
end
assert(numel(lines) <= 12, 'the display is a few lines, not %d', numel(lines));
for format = {'-text', '-binary', '-v7', '-mat'}
  file = [tempname() '.mat'];
  save(format{1}, file, 'model');
  back = load(file);
  delete(file);
  assert(isa(back.model, 'quorvel_model') && isequal(back.model, model), 'saved with %s: the same model', format{1});
  assert(isequal(quorvel_predict(back.model, X, idKinds{2}(taskOf)), quorvel_predict(model, X, idKinds{2}(taskOf))), ...
         'saved with %s: the same labels', format{1});
end
% Fields read as a struct's; a field may be set, no new one made.
assert(same_bits(model.info.seconds, struct(model).info.seconds) && isequal(model.kwidth, [0.7 0.7]), 'fields');
model.C = 3;
assert(model.C == 3, 'a field set');
expect_error_id('quorvel:badModel', 'a model has fixed fields...', 0, @(m) subsasgn(m, substruct('.', 'extra'), 1), model);
