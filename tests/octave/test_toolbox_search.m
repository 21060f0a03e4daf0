% quorvel_cv and quorvel_grid: folds stratified by task and label and drawn
% from the seed alone; fold errors recounted here from the modules; a grid
% cell is the cross-validation of its parameters; the best cell, its model;
% parallel and serial grids agree; the heat map is written; bad options are
% refused. Tiny problems and grids, so that memcheck stays quick.
add_toolbox();
tasks = cv_tasks();
setup = {'Solver', 'exact', 'Sigma', 0.8, 'C', 3};

% Folds: every task's -1 and +1 samples dealt evenly to the k folds.
cv = quorvel_cv(tasks, 'KFold', 3, 'Seed', 11, setup{:});
for t = 1:2
  for label = [-1 1]
    counts = accumarray(cv.folds{t}(tasks(t).y == label), 1, [3 1]);
    assert(max(counts) - min(counts) <= 1, 'task %d, label %d: the folds share the samples evenly', t, label);
  end
end
assert(isequal(cv.tested, [accumarray(cv.folds{1}, 1, [3 1]), accumarray(cv.folds{2}, 1, [3 1])]), 'tested');
assert(max(sum(cv.tested, 2)) - min(sum(cv.tested, 2)) <= 1, 'the folds differ in size by one at most');

% The seed alone draws them: not the host's random state; another seed
% draws others.
rand('state', 1);
again = quorvel_cv(tasks, 'KFold', 3, 'Seed', 11, setup{:});
rand('state', 99);
other = quorvel_cv(tasks, 'KFold', 3, 'Seed', 12, setup{:});
assert(isequal(again, cv) && ~isequal(other.folds, cv.folds), 'folds from the seed alone');

% Each fold's errors recounted with the modules themselves.
errors = zeros(3, 2);
for f = 1:3
  trainSet = tasks;
  testSet = tasks;
  for t = 1:2
    trainSet(t).X = tasks(t).X(cv.folds{t} ~= f, :);
    trainSet(t).y = tasks(t).y(cv.folds{t} ~= f);
    testSet(t).X = tasks(t).X(cv.folds{t} == f, :);
    testSet(t).y = tasks(t).y(cv.folds{t} == f);
  end
  model = train_model(trainSet, [1 1], [0.8 0.8], 1, 3);
  [pred, ~, scores] = predquorvel_mex(testSet, [1 1], [0.8 0.8], 1, 3, model{:});
  y = vertcat(testSet.y);
  wrong = (scores > 0 & y < 0) | (scores < 0 & y > 0);
  errors(f, :) = [sum(wrong(pred(:, 2) == 1)), sum(wrong(pred(:, 2) == 2))];
end
assert(isequal(cv.errors, errors), 'the fold errors are those of the modules');
assert(cv.error == sum(errors(:)) / 26 && isequal(cv.taskError, sum(errors) ./ [14 12]) && ...
       isequal(cv.foldError, (sum(errors, 2) ./ sum(cv.tested, 2))'), 'the error rates');
assert(cv.error > 0, 'the problem is hard enough for cross-validation to err');

% A 2 x 2 grid of 2 folds: each cell is the cross-validation of its
% parameters with the same folds; the best is the first lowest cell; its
% model is trained on all the data.
Cs = [0.5 5];
mus = [0.3 Inf];
g = quorvel_grid(tasks, 'C', Cs, 'Mu', mus, 'Sigma', 0.8, 'KFold', 2, 'Seed', 4, 'Solver', 'exact', ...
                 'Verbose', false);
assert(isequal(size(g.error), [2 2]) && isequal(size(g.taskError), [2 2 1 1 2]), 'grid shapes');
for i = 1:2
  for j = 1:2
    c = quorvel_cv(tasks, 'KFold', 2, 'Seed', 4, 'Solver', 'exact', 'Sigma', 0.8, 'C', Cs(i), 'Mu', mus(j));
    assert(g.error(i, j) == c.error && isequal(squeeze(g.taskError(i, j, 1, 1, :))', c.taskError), ...
           'grid cell (%d, %d) is its cross-validation', i, j);
  end
end
[lowest, b] = min(g.error(:));
[bi, bj] = ind2sub([2 2], b);
assert(g.bestError == lowest && g.best.C == Cs(bi) && g.best.Mu == mus(bj) && g.best.Sigma == 0.8 && ...
       g.best.TaskSigma == 0.8 && isempty(g.TaskSigma), 'the best cell');
best = quorvel_train(tasks, 'Solver', 'exact', 'C', g.best.C, 'Mu', g.best.Mu, 'Sigma', 0.8);
assert(same_bits(g.model.alpha, best.alpha) && same_bits(g.model.bias, best.bias), 'the best model');
assert(strcmp(g.parallel, 'serial'), 'serial unless asked');

% Widths as dimensions of the grid: Sigma third, TaskSigma fourth.
w = quorvel_grid(tasks, 'C', 5, 'Mu', 0.3, 'Sigma', [0.8 2], 'TaskSigma', [0.5 0.8], 'KFold', 2, 'Seed', 4, ...
                 'Solver', 'exact', 'Verbose', false);
c = quorvel_cv(tasks, 'KFold', 2, 'Seed', 4, 'Solver', 'exact', 'C', 5, 'Mu', 0.3, 'Sigma', 2, 'TaskSigma', 0.5);
assert(isequal(size(w.error), [1 1 2 2]) && w.error(1, 1, 2, 1) == c.error, 'width dimensions');

% In parallel (Octave's parallel package, when installed) the same numbers.
if ~isempty(pkg('list', 'parallel'))
  p = quorvel_grid(tasks, 'C', Cs, 'Mu', mus, 'Sigma', 0.8, 'KFold', 2, 'Seed', 4, 'Solver', 'exact', ...
                   'Parallel', true, 'Verbose', false);
  assert(strcmp(p.parallel, 'parcellfun'), 'parallel runs on parcellfun');
  assert(isequal(p.error, g.error) && isequal(p.taskError, g.taskError) && isequal(p.best, g.best) && ...
         same_bits(p.model.alpha, g.model.alpha), 'parallel and serial grids agree');
  % A worker's error comes back with its own identifier and message.
  expect_error_id('quorvel:badOption', 'option ''Tolerance'' applies to the fast solver...', 1, @quorvel_grid, ...
                  tasks, 'C', Cs, 'KFold', 2, 'Solver', 'exact', 'Tolerance', 1e-4, 'Parallel', true, ...
                  'Verbose', false);
else
  fprintf('test_toolbox_search: the parallel package is not installed; parallel grid not tested.\n');
end

% The progress line, when asked for, ends with all trainings done.
printed = evalc('quorvel_grid(tasks, ''C'', 1, ''KFold'', 2, ''Solver'', ''exact'');');
assert(~isempty(strfind(printed, 'quorvel_grid: 2 of 2 trainings')), 'the progress line');

% The heat map, written to a file.
png = [tempname() '.png'];
quorvel_plot_grid(g, png);
fid = fopen(png, 'r');
magic = fread(fid, 8, 'uint8')';
fclose(fid);
delete(png);
assert(isequal(magic, [137 80 78 71 13 10 26 10]), 'quorvel_plot_grid writes a PNG');

% {identifier, message (part, ending in ...), function, arguments}.
refused = {
  'quorvel:badOption', 'quorvel_cv: option ''KFold'' must be a whole number, 2 or more.', @quorvel_cv, {tasks, 'KFold', 1}
  'quorvel:badOption', 'option ''Seed'' must be a whole number, 0 or more.', @quorvel_cv, {tasks, 'Seed', -1}
  'quorvel:unknownOption', 'quorvel_cv: unknown option ''Folds''...', @quorvel_cv, {tasks, 'Folds', 3}
  'quorvel:badOption', 'option ''Sigma'' must be a finite real scalar above 0.', @quorvel_cv, {tasks, 'Sigma', 0}
  'quorvel:badTasks', 'quorvel_cv: the tasks must be a struct array...', @quorvel_cv, {{tasks}}
  'quorvel:badOption', 'quorvel_grid: option ''C'' must be a real vector of values above 0.', @quorvel_grid, ...
                       {tasks, 'C', [1 -1]}
  'quorvel:badOption', 'option ''Sigma'' must be a real vector of finite values above 0.', @quorvel_grid, ...
                       {tasks, 'Sigma', [1 NaN]}
  'quorvel:badOption', 'option ''Parallel'' must be true or false.', @quorvel_grid, {tasks, 'Parallel', 'yes'}
  'quorvel:badOption', 'option ''Verbose'' must be true or false.', @quorvel_grid, {tasks, 'Verbose', 2}
  'quorvel:unknownOption', 'quorvel_grid: unknown option ''Gama''...', @quorvel_grid, {tasks, 'Gama', 1}
  'quorvel:badGrid', 'quorvel_plot_grid: the input must be a result of quorvel_grid...', @quorvel_plot_grid, {cv}
};
for k = 1:size(refused, 1)
  expect_error_id(refused{k, 1}, refused{k, 2}, 0, refused{k, 3}, refused{k, 4}{:});
end
