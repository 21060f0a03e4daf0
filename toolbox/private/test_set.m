function [test, order, y, labelled] = test_set(caller, model, args)
%TEST_SET  The test data of quorvel_predict in the module's form.
%   ARGS are the arguments after the model: TEST (a struct array, task t
%   of the training in TEST(t); or a plain matrix for a model of one
%   task), or X, task[, y] (task one id per row, among the model's). TEST
%   comes back as a struct array of double X and labels -1/+1/0 (0:
%   unknown; with more than two classes, the class index 1..k or 0), ORDER(i) the caller's row of the module's row i (rows go
%   task by task), Y the labels in the caller's row order (-1/+1/0), and
%   LABELLED whether any labels were given. Every mistake is refused in
%   the user's terms: rows of another width than the model's, NaN or Inf
%   in X, tasks the model lacks, labels neither class.
  if isempty(args)
    error('quorvel:badTasks', '%s: no test data: call %s(model, X, task) or %s(model, tasks).', caller, caller, caller);
  end
  if numel(args) > 3
    error('quorvel:badTasks', '%s: too many inputs: call %s(model, X, task, y) or %s(model, tasks).', ...
          caller, caller, caller);
  end
  if isstruct(args{1})
    if numel(args) > 1
      error('quorvel:badTasks', '%s: with a struct array of tasks, give no further inputs (the labels go in tasks(t).y).', ...
            caller);
    end
    [Xs, ys, origin, labelled] = struct_form(caller, model, args{1});
    shown = cellfun(@(o) (1:numel(o))', origin, 'UniformOutput', false);
  elseif isnumeric(args{1}) || islogical(args{1})
    [Xs, ys, origin, labelled] = flat_form(caller, model, args{:});
    shown = origin;
  else
    error('quorvel:badTasks', ['%s: the test data must be a numeric matrix X (one row per sample) with its task ids, ' ...
           'or a struct array with field X (tasks(t).X); it is a %s.'], caller, class(args{1}));
  end
  for t = 1:numel(Xs)
    Xs{t} = checked_features(caller, model, Xs{t}, t, shown);
    ys{t} = test_labels(caller, model, ys{t}, size(Xs{t}, 1), t, shown);
  end
  test = struct('X', Xs, 'y', ys);
  order = vertcat(origin{:}, zeros(0, 1));
  y = zeros(numel(order), 1);
  y(order) = vertcat(ys{:}, zeros(0, 1));
end

function [Xs, ys, origin, labelled] = struct_form(caller, model, tasks)
  if ~isfield(tasks, 'X')
    error('quorvel:badTasks', '%s: the tasks must be a struct array with field X (tasks(t).X, tasks(t).y).', caller);
  end
  if numel(tasks) > model.taskCount
    error('quorvel:badTasks', ['%s: the test set has %d tasks, the model has %d: tasks(t) is task t of the training; ' ...
           'leave out the tasks the model lacks.'], caller, numel(tasks), model.taskCount);
  end
  Xs = {tasks.X};
  labelled = isfield(tasks, 'y');
  if labelled
    ys = {tasks.y};
  else
    ys = cell(size(Xs));
  end
  origin = cell(size(Xs));
  first = 0;
  for t = 1:numel(Xs)
    origin{t} = first + (1:size(Xs{t}, 1))';
    first = first + size(Xs{t}, 1);
  end
end

function [Xs, ys, origin, labelled] = flat_form(caller, model, X, task, y)
  if ndims(X) ~= 2
    error('quorvel:badTasks', '%s: X must be a matrix, one row per sample.', caller);
  end
  rows = size(X, 1);
  if rows > 0 && size(X, 2) ~= model.dimension
    % One width for all rows: said once, not for a task.
    checked_features(caller, setfield(model, 'taskCount', 1), X, 1, {});
  end
  if nargin < 4 || (isempty(task) && rows > 0)
    if model.taskCount ~= 1
      error('quorvel:badTasks', '%s: the model has %d tasks: give the task of each row, %s(model, X, task).', ...
            caller, model.taskCount, caller);
    end
    task = repmat(model.tasks(1, :), rows, 1);
  end
  labelled = nargin >= 5;
  if ~labelled
    y = [];
  end
  [keys, isText, problem] = value_keys(task, rows);
  if ~isempty(problem)
    error('quorvel:badTasks', '%s: the task ids must be %s.', caller, problem);
  end
  if numel(keys) ~= rows
    error('quorvel:badTasks', '%s: task has %d entries, X has %d rows: give one task id per row of X.', ...
          caller, numel(keys), rows);
  end
  [modelKeys, modelText] = value_keys(model.tasks, model.taskCount);
  if isText ~= modelText
    kinds = {'numbers', 'text'};
    error('quorvel:badTasks', '%s: the model''s tasks are %s (%s), these task ids are %s.', caller, ...
          kinds{modelText + 1}, value_text(model.tasks), kinds{isText + 1});
  end
  [known, which] = ismember(keys, modelKeys);
  if ~all(known)
    r = find(~known, 1);
    error('quorvel:badTasks', '%s: row %d has task %s, which the model was not trained on (its tasks: %s).', ...
          caller, r, value_text(label_rows(task, r, rows)), value_text(model.tasks));
  end
  if labelled && label_count(y, rows) ~= rows
    error('quorvel:badTasks', '%s: y has %d labels but X has %d rows: give one label per row of X (NaN where unknown).', ...
          caller, label_count(y, rows), rows);
  end
  Xs = cell(1, model.taskCount);
  ys = cell(1, model.taskCount);
  origin = cell(1, model.taskCount);
  for t = 1:model.taskCount
    origin{t} = find(which == t);
    Xs{t} = X(origin{t}, :);
    if labelled
      ys{t} = label_rows(y, origin{t}, rows);
    end
  end
end

function count = label_count(y, rows)
  if ischar(y) && size(y, 1) == rows
    count = rows;
  else
    count = numel(y);
  end
end

function X = checked_features(caller, model, X, t, origin)
  if ~(isnumeric(X) || islogical(X)) || ndims(X) ~= 2 || ~isreal(X)
    error('quorvel:badTasks', '%s: the test X%s must be a real numeric matrix, one row per sample.', ...
          caller, task_text(model, t));
  end
  X = double(full(X));
  if size(X, 1) == 0
    X = zeros(0, model.dimension);
    return;
  end
  if size(X, 2) ~= model.dimension
    hint = '';
    if size(X, 1) == model.dimension
      hint = ' Is X transposed?';
    end
    error('quorvel:badTasks', ['%s: the test X%s has %d columns, the model has %d: give the test rows the ' ...
           'features of the training, in the same order.%s'], caller, task_text(model, t), size(X, 2), ...
          model.dimension, hint);
  end
  [row, ~] = find(~isfinite(X), 1);
  if ~isempty(row)
    what = 'Inf';
    if any(isnan(X(row, :)))
      what = 'NaN';
    end
    error('quorvel:badTasks', '%s: the test X has %s in row %d%s: the model cannot label it; remove that row or fill in its missing values.', ...
          caller, what, origin{t}(row), task_text(model, t));
  end
end

function text = task_text(model, t)
  if model.taskCount == 1
    text = '';
  else
    text = sprintf(' (task %s)', value_text(model.tasks(t, :)));
  end
end

function y = test_labels(caller, model, given, rows, t, origin)
  % -1, +1 or 0 (unknown: NaN, an empty string) for each row.
  if isempty(given)
    y = zeros(rows, 1);
    return;
  end
  [keys, isText, problem] = value_keys(given, rows);
  if ~isempty(problem)
    error('quorvel:badLabels', '%s: the test labels%s must be %s.', caller, task_text(model, t), problem);
  end
  if numel(keys) ~= rows
    error('quorvel:badTasks', '%s: the test y%s has %d labels but X has %d rows: give one label per row of X (NaN where unknown).', ...
          caller, task_text(model, t), numel(keys), rows);
  end
  k = size(model.classes, 1);
  [classKeys, classText] = value_keys(model.classes, k);
  if isText ~= classText
    error('quorvel:badLabels', '%s: the model''s classes are %s, these test labels are of class %s.', ...
          caller, value_text(model.classes), class(given));
  end
  if isText
    missing = cellfun(@isempty, keys);
  else
    missing = isnan(keys);
  end
  [known, which] = ismember(keys, classKeys);
  stray = find(~known & ~missing, 1);
  if ~isempty(stray)
    unknownMark = 'NaN';
    if isText
      unknownMark = 'an empty string';
    end
    none = 'neither class of the model';
    if k > 2
      none = 'none of the model''s classes';
    end
    error('quorvel:badLabels', '%s: the test label %s in row %d%s is %s (%s); mark an unknown label with %s.', ...
          caller, value_text(label_rows(given, stray, rows)), origin{t}(stray), task_text(model, t), none, ...
          value_text(model.classes), unknownMark);
  end
  if k > 2
    y = double(which(:));  % the class index, 0 where unknown
    return;
  end
  y = zeros(rows, 1);
  y(which == 1) = -1;
  y(which == 2) = 1;
end
