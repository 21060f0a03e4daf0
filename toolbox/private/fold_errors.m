function errors = fold_errors(tasks, folds, f, trainArgs)
%FOLD_ERRORS  Test errors per task of fold F: trains with quorvel_train on
%   every other fold (TRAINARGS its options) and counts, task by task, the
%   fold's samples whose decision value has the sign opposite to their
%   label (1 x T). Every task keeps its place, with or without rows.
  trainTasks = tasks;
  testTasks = tasks;
  for t = 1:numel(tasks)
    inFold = folds{t} == f;
    rest = ~inFold & folds{t} > 0;
    y = tasks(t).y(:);
    trainTasks(t).X = tasks(t).X(rest, :);
    trainTasks(t).y = y(rest);
    testTasks(t).X = tasks(t).X(inFold, :);
    testTasks(t).y = y(inFold);
  end
  % The caller has warned about a task of one class once, for all data.
  oldWarning = warning('off', 'quorvel:oneClass');
  restore = onCleanup(@() warning(oldWarning));
  model = quorvel_train(trainTasks, trainArgs{:});
  clear restore;
  [~, scores] = quorvel_predict(model, testTasks);
  y = vertcat(testTasks.y);
  wrong = (scores > 0 & y < 0) | (scores < 0 & y > 0);
  taskOf = zeros(numel(y), 1);
  first = 1;
  for t = 1:numel(tasks)
    taskOf(first:first + numel(testTasks(t).y) - 1) = t;
    first = first + numel(testTasks(t).y);
  end
  errors = zeros(1, numel(tasks));
  for t = 1:numel(tasks)
    errors(t) = sum(wrong(taskOf == t));
  end
end
