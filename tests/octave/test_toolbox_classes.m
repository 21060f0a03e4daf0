% Several classes, weights and probabilities in the toolbox: one-vs-one is
% a binary model for every pair, the one quorvel_train trains on the
% pair's rows alone, bit for bit; votes and both score shapes; scikit-
% learn's SVC and Python's MultiTaskSVC agree; a weight of 2 is the row
% twice and class weights are row weights; 'balanced' is n / (k n_class);
% cross-validation and grids count misclassified rows and pass each fold's
% weights; probabilities sum to 1, come from the model's own seed, per task
% or shared, and survive save and load; the sigmoid and the coupling are
% Python's.
1;  % a script file whose helper functions come first

function [X, y, task] = four_classes()
  % Three tasks, four classes around the corners of a square, shifted per
  % task; task 3 has no rows of class 4.
  randn('state', 11);
  centres = [1 1; -1 1; -1 -1; 1 -1];
  X = zeros(0, 2);
  y = zeros(0, 1);
  task = zeros(0, 1);
  for t = 1:3
    for c = 1:4 - (t == 3)
      n = 6 + 2 * c;
      X = [X; 0.8 * randn(n, 2) + centres(c, :) + 0.3 * (t - 2)];  %#ok<AGROW>
      y = [y; repmat(c, n, 1)];  %#ok<AGROW>
      task = [task; repmat(t, n, 1)];  %#ok<AGROW>
    end
  end
  shuffle = mod((1:numel(y)) * 37, numel(y)) + 1;  % the rows of every task and class interleaved
  X = X(shuffle, :);
  y = y(shuffle);
  task = task(shuffle);
end

function out = peer(mode, folder)
  % Runs python_peer.py; OUT is false (and says why) where Python, its
  % scikit-learn or the package built beside the modules is missing.
  python = '/usr/bin/python3';
  if ~exist(python, 'file')
    python = 'python3';
  end
  here = fileparts(mfilename('fullpath'));
  built = fullfile(fileparts(fileparts(which('quorvel_fast_mex'))), 'python');
  command = sprintf('PYTHONPATH=%s %s %s %s %s 2>&1', built, python, fullfile(here, 'python_peer.py'), mode, folder);
  [status, text] = system(command);
  out = status == 0;
  if ~out
    fprintf('test_toolbox_classes: the %s comparison is skipped: %s\n', mode, strtrim(text));
  end
end

add_toolbox();
if exist('quorvel_fast_mex', 'file') ~= 3
  fprintf('test_toolbox_classes: quorvel_fast_mex is not built; unequal weights need it, so nothing is tested.\n');
  return;
end
old = warning('off', 'quorvel:oneClass');
[X, y, task] = four_classes();
setup = {'Gamma', 0.4, 'Mu', 0.5, 'C', 2, 'Tolerance', 1e-9};
model = quorvel_train(X, y, task, setup{:});
assert(isequal(model.classes, (1:4)') && isequal(model.pairs, [1 2; 1 3; 1 4; 2 3; 2 4; 3 4]), 'the pairs, SVC''s order');

% Every pair's model is quorvel_train's on the rows of the pair's two
% classes, the first trained as +1, every task kept (task 3 without rows of
% class 4 keeps no multipliers in the pairs of class 4); the 'ovo' scores
% are those models' scores, bit for bit, and the votes of their signs give
% the labels, ties to the class that comes first.
values = zeros(numel(y), 6);
for p = 1:6
  i = model.pairs(p, 1);
  j = model.pairs(p, 2);
  pairTasks = struct('X', {}, 'y', {});
  for t = 1:3
    mine = task == t & (y == i | y == j);
    pairTasks(t).X = X(mine, :);
    pairTasks(t).y = y(mine) == i;  % logical: true, class i, is +1
  end
  oracle = quorvel_train(pairTasks, setup{:});
  for name = {'alpha', 'svTask', 'bias', 'svX', 'svY'}
    assert(same_bits(model.(name{1}){p}, oracle.(name{1})), 'pair %d v %d: %s', i, j, name{1});
  end
  assert(model.nSV{p} == oracle.nSV, 'pair %d v %d: nSV', i, j);
  assert(j < 4 || ~any(model.svTask{p} == 3), 'pair %d v 4: task 3 keeps no multipliers', i);
  [~, s] = quorvel_predict(oracle, X, task);
  values(:, p) = s;
end
ovo = model;
ovo.decisionShape = 'ovo';
[labels, scores] = quorvel_predict(ovo, X, task);
assert(same_bits(scores, values), 'ovo: the pairs'' scores');
votes = zeros(numel(y), 4);
for p = 1:6
  votes(:, model.pairs(p, 1)) = votes(:, model.pairs(p, 1)) + (values(:, p) > 0);
  votes(:, model.pairs(p, 2)) = votes(:, model.pairs(p, 2)) + (values(:, p) <= 0);
end
for r = 1:numel(y)
  assert(labels(r) == find(votes(r, :) == max(votes(r, :)), 1), 'row %d: the most votes, ties to the first', r);
end
% 'ovr' (the default): a column per class whose largest is the label where
% the votes do not tie, the votes themselves when rounded.
[ovrLabels, ovr, err, taskErr] = quorvel_predict(model, X, task, y);
[~, largest] = max(ovr, [], 2);
untied = sum(votes == max(votes, [], 2), 2) == 1;
assert(isequal(ovrLabels, labels) && isequal(size(ovr), [numel(y) 4]) && isequal(round(ovr), votes) && ...
       isequal(largest(untied), labels(untied)), 'ovr: votes and confidence');
assert(err == mean(labels ~= y) && abs(taskErr(3) - mean(labels(task == 3) ~= y(task == 3))) < 1e-15, ...
       'the error: the share of rows given another class');

% Text labels of several classes: the same model, answers in the user's
% values; the display names the classes and the pairs.
names = {'alpha'; 'beta'; 'gamma'; 'delta'};
named = quorvel_train(X, names(y), task, setup{:});
sorted = sort(names);
[~, rank] = ismember(names, sorted);
% 'alpha' and 'beta' come first in either order: their pair is the same.
assert(isequal(named.classes, sorted) && same_bits(named.alpha{1}, model.alpha{1}), 'text labels: the classes sorted');
assert(isequal(quorvel_predict(named, X, task), sorted(rank(labels))), 'text labels: the labels in the user''s values');
shown = evalc('named');
for part = {'4 classes ''alpha'', ''beta'', ''delta'', ''gamma''', 'one-vs-one: 6 pairs', '''alpha'' v ''beta'':', ...
            'one per class (''ovr'')'}
  assert(~isempty(strfind(shown, part{1})), 'the display shows "%s": %s', part{1}, shown);
end

% scikit-learn's SVC on its wine data (one task, mu = Inf, SVC's gamma and
% C): the same labels and one-vs-one decision values.
folder = tempname();
mkdir(folder);
if peer('svc', folder)
  train = load(fullfile(folder, 'train.txt'));
  test = load(fullfile(folder, 'test.txt'));
  wine = quorvel_train(train(:, 2:end), train(:, 1), 'Gamma', 0.05, 'C', 3, 'Mu', Inf, 'Tolerance', 1e-8, ...
                       'DecisionShape', 'ovo');
  [wineLabels, wineScores] = quorvel_predict(wine, test(:, 2:end));
  svcScores = load(fullfile(folder, 'ovo.txt'));
  assert(mean(wineLabels == load(fullfile(folder, 'labels.txt'))) >= 0.99, 'wine: SVC''s labels');
  assert(max(abs(wineScores(:) - svcScores(:))) < 1e-5, 'wine: SVC''s decision values (%g apart)', ...
         max(abs(wineScores(:) - svcScores(:))));
end
% Python's MultiTaskSVC on the same data: the same decision values in both
% shapes and the same labels.
dlmwrite(fullfile(folder, 'data.txt'), [task, y, X], 'delimiter', ' ', 'precision', 17);
if peer('multitask', folder)
  [~, ovoScores] = quorvel_predict(ovo, X, task);
  assert(max(max(abs(ovr - load(fullfile(folder, 'ovr.txt'))))) < 1e-6 && ...
         max(max(abs(ovoScores - load(fullfile(folder, 'ovo.txt'))))) < 1e-6 && ...
         isequal(labels, load(fullfile(folder, 'labels.txt'))), 'MultiTaskSVC: the same scores and labels');
end

% Weights. A weight of 2 on a row is that row twice: the same objective
% (1e-9 relative at tolerance 1e-8) and decision values.
tight = {'Gamma', 0.4, 'Mu', 0.5, 'C', 0.5, 'Tolerance', 1e-8};
w = ones(numel(y), 1);
w(2:3:end) = 2;
twice = [(1:numel(y))'; find(w == 2)];
weighted = quorvel_train(X, y, task, tight{:}, 'Weights', w, 'DecisionShape', 'ovo');
repeated = quorvel_train(X(twice, :), y(twice), task(twice), tight{:}, 'DecisionShape', 'ovo');
gap = abs(weighted.info.objective - repeated.info.objective) ./ abs(repeated.info.objective);
[~, a] = quorvel_predict(weighted, X, task);
[~, b] = quorvel_predict(repeated, X, task);
assert(all(gap < 1e-9) && max(abs(a(:) - b(:))) < 1e-5, 'weight 2 is the row twice (gap %g, values %g)', ...
       max(gap), max(abs(a(:) - b(:))));
% Class weights are the row weights of each row's class, in the caller's
% row order in the flat form and task by task in the struct form.
v = [1; 3; 0.5; 2];
byClass = quorvel_train(X, y, task, setup{:}, 'ClassWeight', v);
byRow = quorvel_train(X, y, task, setup{:}, 'Weights', v(y));
grouped = struct('X', {X(task == 1, :), X(task == 2, :), X(task == 3, :)}, 'y', {y(task == 1), y(task == 2), y(task == 3)});
inTaskOrder = [find(task == 1); find(task == 2); find(task == 3)];
byStruct = quorvel_train(grouped, setup{:}, 'Weights', v(y(inTaskOrder)));
assert(isequal(byClass.alpha, byRow.alpha, byStruct.alpha) && isequal(byClass.classWeight, v) && ...
       ~isequal(byClass.alpha, model.alpha), 'class weights are row weights');
% 'balanced': n / (k n_class) over every task (counts 24, 30, 36, 28).
counts = accumarray(y, 1);
balanced = quorvel_train(X, y, task, setup{:}, 'ClassWeight', 'balanced');
assert(isequal(counts', [24 30 36 28]) && max(abs(balanced.classWeight - 118 ./ (4 * counts))) < 1e-15, ...
       '''balanced'': n / (k n_class)');
% Equal weights scale C, the exact solver's problem too: its bits.
tasks = small_tasks();
assert(same_bits(quorvel_train(tasks, 'Solver', 'exact', 'Weights', 2 * ones(9, 1), 'ClassWeight', [1.5 1.5]).alpha, ...
                 quorvel_train(tasks, 'Solver', 'exact', 'C', 3).alpha), 'equal weights: C times the weight');

% Cross-validation of several classes: the share of rows whose fold's
% model, trained on the other folds with their weights, gives another
% class; the grid's error at the same values is that.
cvArgs = {'KFold', 3, 'Seed', 2, 'Gamma', 0.4, 'Mu', 0.5, 'Verbose', false};
cv = quorvel_cv(X, names(y), task, cvArgs{:}, 'Weights', w);
wrong = 0;
for f = 1:3
  out = cv.rowFold == f;
  foldModel = quorvel_train(X(~out, :), names(y(~out)), task(~out), 'Gamma', 0.4, 'Mu', 0.5, 'Weights', w(~out));
  wrong = wrong + sum(~strcmp(quorvel_predict(foldModel, X(out, :), task(out)), names(y(out))));
end
assert(abs(cv.error - wrong / numel(y)) < 1e-15 && cv.error > 0, 'quorvel_cv: misclassified rows (%g)', cv.error);
g = quorvel_grid(X, names(y), task, cvArgs{:}, 'Weights', w, 'C', [1 10]);
assert(g.error(1) == cv.error && isequal(g.model.classes, sorted) && size(g.model.pairs, 1) == 6, ...
       'quorvel_grid: several classes');

% Probabilities. Four tasks of two classes: tasks 1 and 2 with 12 rows of
% each class get a sigmoid of their own, tasks 3 and 4 with 4 of each the
% shared one.
randn('state', 5);
pX = zeros(0, 2);
pY = zeros(0, 1);
pTask = zeros(0, 1);
for t = 1:4
  n = 12 - 8 * (t > 2);
  pX = [pX; randn(n, 2) + 0.7; randn(n, 2) - 0.7];  %#ok<AGROW>
  pY = [pY; ones(n, 1); zeros(n, 1)];  %#ok<AGROW>
  pTask = [pTask; repmat(t, 2 * n, 1)];  %#ok<AGROW>
end
binary = quorvel_train(pX, pY, pTask, 'Probability', true);
[pLabels, pScores, ~, ~, prob] = quorvel_predict(binary, pX, pTask, pY);
assert(isequal(size(prob), [numel(pY) 2]) && max(abs(sum(prob, 2) - 1)) < 1e-15 && all(prob(:) > 0), ...
       'binary: a probability per class, rows summing to 1');
assert(mean((prob(:, 2) > 0.5) == (pScores > 0)) > 0.9 && mean(pLabels == pY) > 0.7, ...
       'binary: the probability of the +1 class follows the score');
assert(binary.probA(3) == binary.probA(4) && binary.probB(3) == binary.probB(4) && ...
       binary.probA(1) ~= binary.probA(3) && binary.probA(2) ~= binary.probA(3) && binary.probA(1) ~= binary.probA(2) && ...
       all(binary.probA < 0), 'a sigmoid per task with 10 rows of each class, the shared one for the others');
again = quorvel_train(pX, pY, pTask, 'Probability', true);
other = quorvel_train(pX, pY, pTask, 'Probability', true, 'Seed', 9);
assert(same_bits(again.probA, binary.probA) && same_bits(again.probB, binary.probB) && ...
       ~isequal(other.probA, binary.probA) && same_bits(other.alpha, binary.alpha), ...
       'the same call, the same sigmoids; another seed, other folds, the same model');
% Several classes: coupled, rows summing to 1, the most probable class
% mostly the voted one; saved and loaded, the same bits.
several = quorvel_train(X, y, task, setup{:}, 'Probability', true, 'Weights', w);
[sLabels, ~, ~, ~, sProb] = quorvel_predict(several, X, task, y);
[~, likeliest] = max(sProb, [], 2);
assert(isequal(size(sProb), [numel(y) 4]) && max(abs(sum(sProb, 2) - 1)) < 1e-12 && all(sProb(:) >= 0) && ...
       mean(likeliest == sLabels) > 0.9 && isequal(size(several.probA), [6 3]), 'several classes: coupled');
for format = {'-v7', '-text'}
  file = [tempname() '.mat'];
  save(format{1}, file, 'several');
  back = load(file);
  delete(file);
  [l, ~, ~, ~, p] = quorvel_predict(back.several, X, task, y);
  assert(isequal(l, sLabels) && same_bits(p, sProb), 'saved with %s: the same probabilities', format{1});
end

% A model saved before several classes (a quorvel_model of fewer fields)
% loads, shows itself and predicts as it did.
here = fileparts(mfilename('fullpath'));
saved = load(fullfile(here, 'fixtures', 'model_v0_2.mat'));
assert(isa(saved.model, 'quorvel_model') && ~isfield(struct(saved.model), 'pairs'), 'the fixture is an older model');
[l, s] = quorvel_predict(saved.model, saved.tasks);
assert(isequal(l, saved.labels) && same_bits(s, saved.scores), 'an older model predicts as it did');
assert(~isempty(strfind(evalc('disp(saved.model)'), 'classes -1, 1')), 'an older model shows itself');
expect_error_id('quorvel:badModel', 'has no probabilities...', 5, @quorvel_predict, saved.model, saved.tasks);

% The sigmoid and the coupling are Python's, step for step: on the same
% values the same numbers (within rounding).
private = fullfile(fileparts(which('quorvel_train')), 'private');
copies = tempname();
mkdir(copies);
copyfile(fullfile(private, 'platt_sigmoid.m'), copies);
copyfile(fullfile(private, 'pairwise_coupling.m'), copies);
addpath(copies);
randn('state', 8);
f = [randn(40, 1) + 1; randn(30, 1) - 1];
isPositive = [true(40, 1); false(30, 1)];
pairProbability = 1 ./ (1 + exp(3 * randn(25, 6)));
[A, B] = platt_sigmoid(f, isPositive);
coupled = pairwise_coupling([1 2; 1 3; 1 4; 2 3; 2 4; 3 4], pairProbability, 4);
rmpath(copies);
dlmwrite(fullfile(folder, 'values.txt'), [f, isPositive], 'delimiter', ' ', 'precision', 17);
dlmwrite(fullfile(folder, 'pairs.txt'), pairProbability, 'delimiter', ' ', 'precision', 17);
if peer('platt', folder)
  expected = load(fullfile(folder, 'sigmoid.txt'));
  assert(max(abs([A; B] - expected)) < 1e-12, 'the sigmoid is Python''s: %g %g against %g %g', A, B, expected);
  assert(max(max(abs(coupled - load(fullfile(folder, 'coupled.txt'))))) < 1e-12, 'the coupling is Python''s');
end
confirm_recursive_rmdir(false);
rmdir(copies, 's');
rmdir(folder, 's');
warning(old);
