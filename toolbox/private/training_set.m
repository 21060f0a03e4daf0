function [tasks, data, options, dataArgs] = training_set(caller, args)
%TRAINING_SET  The training data of a toolbox call in the modules' form.
%   [TASKS, DATA, OPTIONS, DATAARGS] = TRAINING_SET(CALLER, ARGS) reads
%   ARGS, the caller's arguments, in either form:
%     struct form   TASKS, Name, Value, ...  (tasks(t).X, tasks(t).y)
%     flat form     X, y, task, Name, Value, ...  (task one value per row
%                   of X; left out, all rows are one task)
%   and returns TASKS, a struct array of double X and labels -1/+1 (task
%   by task, each task's rows in the order given; with more than two
%   classes, y holds each row's class index 1..k instead), DATA (classes:
%   the label values in sorted order, the second of two trained as +1; tasks: the
%   task ids, sorted, or 1..T in the struct form; taskCount, dimension,
%   samples: the rows per task; rows: rows{t}(i) the caller's row of
%   sample i of task t, a row of X, or of vertcat(tasks.X) in the struct
%   form; flat: whether the data came in the flat form), OPTIONS, the name-value arguments after
%   the data, and DATAARGS, the data arguments as given. Every mistake in
%   the data is refused here, in the user's terms (quorvel:badTasks for
%   the shape of the data, quorvel:badLabels for the labels), and a task
%   with one class only gets the warning quorvel:oneClass.
  if isempty(args)
    error('quorvel:badTasks', '%s: no training data: call %s(X, y, task, ...) or %s(tasks, ...).', ...
          caller, caller, caller);
  end
  if ~isstruct(args{1}) && ~isnumeric(args{1}) && ~islogical(args{1})
    error('quorvel:badTasks', ['%s: the tasks must be a struct array with fields X and y (tasks(t).X, ' ...
           'tasks(t).y), or give X, y, task with X a numeric matrix, one row per sample; this is a %s.'], ...
          caller, class(args{1}));
  end
  if isstruct(args{1})
    dataArgs = args(1);
    [Xs, ys, data.tasks] = struct_form(caller, args{1});
    origin = {};
  else
    if numel(args) < 2
      error('quorvel:badTasks', ['%s: the labels are missing: call %s(X, y, task, ...) with one label per row ' ...
             'of X, or %s(tasks, ...) with a struct array of tasks (tasks(t).X, tasks(t).y).'], caller, caller, caller);
    end
    hasTask = numel(args) >= 3 && ~(ischar(args{3}) && size(args{3}, 1) == 1);
    dataArgs = args(1:2 + hasTask);
    if hasTask
      [Xs, ys, data.tasks, origin] = flat_form(caller, args{1}, args{2}, args{3});
    else
      [Xs, ys, data.tasks, origin] = flat_form(caller, args{1}, args{2}, ones(size(args{1}, 1), 1));
    end
  end
  options = args(numel(dataArgs) + 1:end);
  [Xs, data.dimension] = checked_features(caller, Xs, data.tasks, origin);
  [ys, data.classes] = training_labels(caller, ys, data.tasks, origin, cellfun(@(X) size(X, 1), Xs));
  data.taskCount = numel(Xs);
  data.samples = cellfun(@(X) size(X, 1), Xs);
  data.flat = ~isempty(origin);
  if isempty(origin)
    ends = cumsum(data.samples);
    origin = arrayfun(@(e, n) (e - n + 1:e)', ends, data.samples, 'UniformOutput', false);
  end
  data.rows = origin;
  tasks = struct('X', Xs, 'y', ys);
end

function [Xs, ys, ids] = struct_form(caller, tasks)
  if ~isfield(tasks, 'X') || ~isfield(tasks, 'y')
    error('quorvel:badTasks', '%s: the tasks must be a struct array with fields X and y (tasks(t).X, tasks(t).y).', ...
          caller);
  end
  if isempty(tasks)
    error('quorvel:badTasks', '%s: the task list is empty: give at least one task (tasks(t).X, tasks(t).y).', caller);
  end
  Xs = {tasks.X};
  ys = {tasks.y};
  ids = (1:numel(tasks))';
  for t = 1:numel(tasks)
    check_label_count(caller, Xs{t}, ys{t}, sprintf('tasks(%d).', t));
  end
end

function [Xs, ys, ids, origin] = flat_form(caller, X, y, task)
  if ~(isnumeric(X) || islogical(X)) || ndims(X) ~= 2
    error('quorvel:badTasks', '%s: X must be a numeric matrix, one row per sample (it is a %s).', caller, class(X));
  end
  if size(X, 1) == 0
    error('quorvel:badTasks', '%s: X has no rows: give at least one training sample (one row per sample).', caller);
  end
  check_label_count(caller, X, y, '');
  [taskKeys, taskText, problem] = value_keys(task, size(X, 1));
  if ~isempty(problem)
    error('quorvel:badTasks', '%s: the task ids must be %s.', caller, problem);
  end
  if numel(taskKeys) ~= size(X, 1)
    error('quorvel:badTasks', '%s: task has %d entries, X has %d rows: give one task id per row of X.', ...
          caller, numel(taskKeys), size(X, 1));
  end
  missing = find(is_missing(taskKeys, taskText), 1);
  if ~isempty(missing)
    error('quorvel:badTasks', '%s: the task id of row %d is missing: give every row a task.', caller, missing);
  end
  [ids, ~, which] = unique_values(task, taskKeys);
  Xs = cell(1, size(ids, 1));
  ys = cell(1, size(ids, 1));
  origin = cell(1, size(ids, 1));
  for t = 1:numel(Xs)
    origin{t} = find(which == t);
    Xs{t} = X(origin{t}, :);
    ys{t} = label_rows(y, origin{t}, size(X, 1));
  end
end

function check_label_count(caller, X, y, prefix)
  % One label per row of X (a char array: one row, or one character, per
  % row of X); PREFIX names the task in the struct form.
  rows = size(X, 1);
  if ischar(y) && size(y, 1) == rows
    count = rows;
  else
    count = numel(y);
  end
  if count ~= rows
    hint = '';
    if count == size(X, 2) && count > 0
      hint = sprintf(' Is X transposed? X must have one row per sample: pass %sX''.', prefix);
    end
    error('quorvel:badTasks', '%s: %sy has %d labels but %sX has %d rows: give one label per row of X.%s', ...
          caller, prefix, count, prefix, rows, hint);
  end
end

function [Xs, dimension] = checked_features(caller, Xs, ids, origin)
  % Double, full matrices of one width, every value finite.
  dimension = [];
  for t = 1:numel(Xs)
    X = Xs{t};
    if ~(isnumeric(X) || islogical(X)) || ndims(X) ~= 2 || ~isreal(X)
      error('quorvel:badTasks', '%s: X%s must be a real numeric matrix, one row per sample.', caller, task_name(ids, t));
    end
    X = double(full(X));
    if size(X, 1) > 0
      if isempty(dimension)
        dimension = size(X, 2);
        first = t;
      elseif size(X, 2) ~= dimension
        error('quorvel:badTasks', '%s: X%s has %d columns, X%s has %d: every task needs the same features.', ...
              caller, task_name(ids, t), size(X, 2), task_name(ids, first), dimension);
      end
      [row, ~] = find(~isfinite(X), 1);
      if ~isempty(row)
        error('quorvel:badTasks', '%s: X has %s in %s: remove that row or fill in its missing values.', ...
              caller, nonfinite_name(X(row, :)), row_name(ids, t, origin, row));
      end
    else
      X = zeros(0, 0);
    end
    Xs{t} = X;
  end
  if isempty(dimension)
    error('quorvel:badTasks', '%s: no task has rows: give at least one training sample.', caller);
  end
  for t = 1:numel(Xs)
    if isempty(Xs{t})
      Xs{t} = zeros(0, dimension);
    end
  end
end

function name = task_name(ids, t)
  % ' of task 3' (nothing when there is one task), for the messages.
  if size(ids, 1) == 1
    name = '';
  else
    name = sprintf(' of task %s', value_text(ids(t, :)));
  end
end

function name = row_name(ids, t, origin, row)
  % Row ROW of task T, in the caller's terms: a row of X in the flat form.
  if isempty(origin)
    name = sprintf('row %d%s', row, task_name(ids, t));
  elseif size(ids, 1) == 1
    name = sprintf('row %d of X', origin{t}(row));
  else
    name = sprintf('row %d of X (task %s)', origin{t}(row), value_text(ids(t, :)));
  end
end

function name = nonfinite_name(row)
  if any(isnan(row))
    name = 'NaN';
  else
    name = 'Inf';
  end
end

function [ys, classes] = training_labels(caller, ys, ids, origin, rows)
  % The labels as -1/+1 and the two classes in the user's kind.
  kind = '';
  keys = cell(size(ys));
  text = false;
  for t = 1:numel(ys)
    if isempty(ys{t})
      keys{t} = zeros(0, 1);
      continue;
    end
    if isempty(kind)
      kind = class(ys{t});
      text = ~(isnumeric(ys{t}) || islogical(ys{t}));
      firstTask = t;
    elseif ~strcmp(class(ys{t}), kind) && ~(~text && (isnumeric(ys{t}) || islogical(ys{t})))
      error('quorvel:badLabels', '%s: the labels%s are of class %s, those%s of class %s: give every task labels of one kind.', ...
            caller, task_name(ids, t), class(ys{t}), task_name(ids, firstTask), kind);
    end
    [keys{t}, ~, problem] = value_keys(ys{t}, rows(t));
    if ~isempty(problem)
      error('quorvel:badLabels', '%s: the labels%s must be %s.', caller, task_name(ids, t), problem);
    end
    missing = find(is_missing(keys{t}, text), 1);
    if ~isempty(missing)
      error('quorvel:badLabels', ['%s: the label of %s is missing (%s): training needs every label; ' ...
             'leave that row out of the training.'], caller, row_name(ids, t, origin, missing), missing_name(text));
    end
  end
  given = vertcat(keys{:});
  if text
    present = unique(given);
  else
    present = unique(given)';
  end
  if ~text && ~strcmp(kind, 'logical') && all(ismember(present, [-1 1])) && ...
     isequal(double(cast_like([-1; 1], ys{firstTask})), [-1; 1])
    classes = cast_like([-1; 1], ys{firstTask});
    keyOf = [-1; 1];
  elseif numel(present) >= 2
    keyOf = present(:);
    classes = class_values(ys, keys, keyOf);
  else
    error('quorvel:badLabels', '%s: every label is %s: a classifier needs samples of two classes.', ...
          caller, value_text(class_values(ys, keys, present(:))));
  end
  count = size(classes, 1);
  for t = 1:numel(ys)
    if isempty(keys{t})
      ys{t} = zeros(0, 1);
      continue;
    end
    [~, index] = ismember(keys{t}, keyOf);
    index = double(index(:));
    if count == 2
      ys{t} = 2 * index - 3;  % -1/+1, the second class +1
    else
      ys{t} = index;  % several classes: the index of each row's class
    end
    if numel(unique(index)) == 1
      only = value_text(classes(index(1), :));
      if numel(ys) == 1
        warning('quorvel:oneClass', ['%s: every training label is %s: the model gives that label to every ' ...
                 'sample; give samples of both classes.'], caller, only);
      else
        warning('quorvel:oneClass', ['%s: task %s has only samples of class %s: its classifier leans on ' ...
                 'the other tasks; give it samples of both classes if you can.'], caller, value_text(ids(t, :)), only);
      end
    end
  end
end

function classes = class_values(ys, keys, wanted)
  % The values WANTED (keys) in the kind of the user's labels: the first
  % sample holding each, so that a type, its categories or its width stay.
  count = numel(wanted);
  picks = cell(count, 1);
  for c = 1:count
    for t = 1:numel(ys)
      if iscell(wanted)
        i = find(strcmp(keys{t}, wanted{c}), 1);
      else
        i = find(keys{t} == wanted(c), 1);
      end
      if ~isempty(i)
        picks{c} = pick(ys{t}, i);
        break;
      end
    end
  end
  if ischar(picks{1})
    classes = char(picks{:});
  else
    classes = vertcat(picks{:});
  end
end

function value = pick(y, i)
  % Label I of one task's labels (a row of a char matrix, without its
  % padding).
  if ischar(y) && size(y, 1) > 1
    value = strtrim(y(i, :));
  else
    value = y(i);
  end
end

function values = cast_like(values, like)
  if isnumeric(like)
    values = cast(values, class(like));
  end
end

function missing = is_missing(keys, text)
  if text
    missing = cellfun(@isempty, keys);
  else
    missing = isnan(keys);
  end
end

function name = missing_name(text)
  if text
    name = 'an empty string';
  else
    name = 'NaN';
  end
end
