% quorvel_grid and quorvel_cv on quorvel_grid_mex (the fast solver, two
% classes) against their trainings one by one ('Independent', true): the
% same error counts on these small problems, the same best cell and model,
% the same fields of the same shapes, for the struct and the flat form, any
% labels and task ids, Gamma and TaskSigma grids, a linear shared kernel,
% a budget too small for the whole kernel matrix; several classes and
% weights fall back to the trainings one by one; the options around it.
1;  % a script file whose helper functions come first

function same_grid(g, h, what, slack)
  % Two grids of the same data and options, one on the module (g), one
  % of trainings one by one (h): the same numbers in every field; with
  % SLACK, the error counts of a cell up to one row apart (a row whose
  % decision value lies within the solver's tolerance of 0).
  assert(strcmp(g.parallel, 'module') && ~strcmp(h.parallel, 'module'), '%s: the ways (%s, %s)', what, ...
         g.parallel, h.parallel);
  assert(isequal(sort(fieldnames(g)), sort(fieldnames(h))), '%s: the same fields', what);
  assert(isequal(size(g.error), size(h.error)) && isequal(size(g.taskError), size(h.taskError)), ...
         '%s: the same shapes', what);
  rows = numel(g.rowFold);
  gap = round(max(abs(g.error(:) - h.error(:))) * rows);
  if nargin < 4
    assert(isequal(g.error, h.error) && isequal(g.taskError, h.taskError), ...
           '%s: the errors differ by up to %d rows', what, gap);
  else
    assert(gap <= 1, '%s: the errors differ by up to %d rows', what, gap);
  end
  assert(any(g.error(:) > 0) && any(g.error(:) ~= g.error(1)), '%s: a grid whose cells differ', what);
  assert(isequal(g.best, h.best) && g.bestError == h.bestError, '%s: the best cell', what);
  assert(same_bits(g.model.alpha, h.model.alpha) && same_bits(g.model.bias, h.model.bias), '%s: the model', what);
  assert(isequal(g.folds, h.folds) && isequal(g.rowFold, h.rowFold) && isequal(g.options, h.options) && ...
         isequal({g.C, g.Mu, g.Sigma, g.TaskSigma, g.Gamma, g.TaskGamma, g.KFold, g.Seed}, ...
                 {h.C, h.Mu, h.Sigma, h.TaskSigma, h.Gamma, h.TaskGamma, h.KFold, h.Seed}), '%s: the rest', what);
end

add_toolbox();
tasks = grid_tasks();
quiet = {'Verbose', false};
% A tolerance tight enough that no held-out decision value lies within
% its reach of 0: the same counts, one by one or on the module.
search = {'C', [0.3 3 30], 'Mu', [0.2 5], 'KFold', 4, 'Seed', 2, 'Tolerance', 1e-5, quiet{:}};

% {what, options}: each grid on the module and one by one.
cases = {
  'C x mu x Sigma',               {'Sigma', [0.6 1.5]}
  'Gamma x TaskGamma',            {'Gamma', [0.4 1.2], 'TaskGamma', [0.3 2]}
  'linear shared, gaussian task', {'Kernel', 'linear', 'TaskKernel', 'gaussian', 'TaskSigma', 0.8}
  'a small budget, two threads',  {'Sigma', 0.7, 'CacheMB', 0, 'Threads', 2}
};
for k = 1:size(cases, 1)
  g = quorvel_grid(tasks, search{:}, cases{k, 2}{:});
  h = quorvel_grid(tasks, search{:}, cases{k, 2}{:}, 'Independent', true);
  same_grid(g, h, cases{k, 1});
end
assert(isequal(size(g.error), [3 2]), 'one width: C x mu');
% A budget too small for the whole matrices reads the same values.
whole = quorvel_grid(tasks, search{:}, 'Sigma', 0.7, 'Threads', 1);
assert(isequal(whole.error, g.error) && isequal(whole.taskError, g.taskError), 'CacheMB 0 and 1 thread: the same');
% At the default tolerance a cell may count a row more or less (a
% decision value within the tolerance of 0), the best cell the same.
loose = [search(1:8), quiet, {'Gamma', [0.4 1.2], 'TaskGamma', [0.3 2]}];
same_grid(quorvel_grid(tasks, loose{:}), quorvel_grid(tasks, loose{:}, 'Independent', true), 'tolerance 1e-3', 1);

% The flat form, labels of text and task ids of text: the struct form's
% numbers; with the rows interleaved, every row's fold in the caller's
% order.
X = vertcat(tasks.X);
y = vertcat(tasks.y);
task = [repmat({'a'}, 34, 1); repmat({'b'}, 38, 1); repmat({'c'}, 42, 1)];
names = {'healthy'; 'sick'};
label = names((y > 0) + 1);
s = quorvel_grid(tasks, search{:}, 'Sigma', [0.6 1.5]);
f = quorvel_grid(X, label, task, search{:}, 'Sigma', [0.6 1.5]);
assert(isequal(f.error, s.error) && isequal(f.best, s.best) && isequal(f.rowFold, s.rowFold) && ...
       isequal(f.model.classes, names) && isequal(f.model.tasks, {'a'; 'b'; 'c'}), ...
       'the flat form: the struct form''s grid, the caller''s labels');
order = [114:-2:2, 1:2:113];
m = quorvel_grid(X(order, :), label(order), task(order), search{:}, 'Sigma', [0.6 1.5]);
same_grid(m, quorvel_grid(X(order, :), label(order), task(order), search{:}, 'Sigma', [0.6 1.5], ...
                          'Independent', true), 'the flat form, rows interleaved');
for t = 1:3
  assert(isequal(m.rowFold(strcmp(task(order), char('a' + t - 1))), m.folds{t}), 'rowFold of task %d', t);
end
labels = quorvel_predict(m.model, X, task);
assert(iscellstr(labels) && all(ismember(labels, names)), 'the best model answers in the caller''s labels');

% A task with one class only: the warning once, the same numbers.
oneClass = tasks;
oneClass(2).y(:) = 1;
warnings = evalc('o = quorvel_grid(oneClass, search{:}, ''Sigma'', 0.9);');
assert(numel(strfind(warnings, 'has only samples of class')) == 1, 'the one-class warning once: %s', warnings);
evalc('i = quorvel_grid(oneClass, search{:}, ''Sigma'', 0.9, ''Independent'', true);');
same_grid(o, i, 'a task of one class');

% quorvel_cv: a grid of one cell on the module, every field as one by one.
cv = quorvel_cv(tasks, 'C', 3, 'Mu', 0.2, 'Sigma', 0.6, 'KFold', 4, 'Seed', 2, quiet{:});
one = quorvel_cv(tasks, 'C', 3, 'Mu', 0.2, 'Sigma', 0.6, 'KFold', 4, 'Seed', 2, quiet{:}, 'Independent', true);
assert(strcmp(cv.parallel, 'module') && strcmp(one.parallel, 'serial') && cv.error > 0 && ...
       isequal(rmfield(cv, 'parallel'), rmfield(one, 'parallel')), 'quorvel_cv on the module');
assert(cv.error == s.error(2, 1, 1), 'quorvel_cv is the grid''s cell');

% 'Parallel' with the module: the module's threads run the grid, the same
% numbers, nothing said about serial runs.
printed = evalc('p = quorvel_grid(tasks, search{:}, ''Sigma'', [0.6 1.5], ''Parallel'', true);');
assert(isempty(printed) && strcmp(p.parallel, 'module') && isequal(p.error, s.error), 'Parallel with the module');

% Progress: a line per width pair, then the module's lines.
printed = evalc('quorvel_grid(tasks, ''C'', [1 10], ''Sigma'', [0.6 1.5], ''KFold'', 2);');
assert(~isempty(strfind(printed, 'quorvel_grid: width pair 2 of 2 (Sigma 1.5, TaskSigma 1.5), 4 trainings')) && ...
       ~isempty(strfind(printed, 'quorvel_grid_mex: 4 of 4 trainings done')), 'the progress lines: %s', printed);

% Several classes and weights: the trainings one by one, the numbers of
% 'Independent', true.
kind = 1 + (X(:, 1) > 0.3) + (X(:, 2) > 0);
flatTask = [ones(34, 1); 2 * ones(38, 1); 3 * ones(42, 1)];
w = 1 + mod((1:114)', 3);
fallbacks = {
  'three classes', {X, kind, flatTask}, {}
  'weights',       {tasks},             {'Weights', w}
  'class weights', {tasks},             {'ClassWeight', [1 3]}
};
for k = 1:size(fallbacks, 1)
  a = quorvel_grid(fallbacks{k, 2}{:}, 'C', [1 10], 'Sigma', 0.8, 'KFold', 3, quiet{:}, fallbacks{k, 3}{:});
  b = quorvel_grid(fallbacks{k, 2}{:}, 'C', [1 10], 'Sigma', 0.8, 'KFold', 3, quiet{:}, fallbacks{k, 3}{:}, ...
                   'Independent', true);
  assert(strcmp(a.parallel, 'serial') && isequal(a.error, b.error) && isequal(a.best, b.best) && a.bestError > 0, ...
         '%s: the trainings one by one', fallbacks{k, 1});
  c = quorvel_cv(fallbacks{k, 2}{:}, 'C', 10, 'Sigma', 0.8, 'KFold', 3, quiet{:}, fallbacks{k, 3}{:});
  assert(strcmp(c.parallel, 'serial') && c.error == a.error(2), '%s: quorvel_cv one by one', fallbacks{k, 1});
end

% {identifier, message (part), function, arguments}.
refused = {
  'quorvel:badOption', 'quorvel_grid: option ''CacheMB'' must be a whole number, 0 or more.', @quorvel_grid, ...
                       {tasks, 'CacheMB', -1}
  'quorvel:badOption', 'quorvel_grid: option ''Independent'' must be true or false.', @quorvel_grid, ...
                       {tasks, 'Independent', 'yes'}
  'quorvel:badOption', 'quorvel_cv: option ''CacheMB'' must be a whole number, 0 or more.', @quorvel_cv, ...
                       {tasks, 'CacheMB', 0.5}
};
for k = 1:size(refused, 1)
  expect_error_id(refused{k, 1}, refused{k, 2}, 0, refused{k, 3}, refused{k, 4}{:});
end
