function errors = fold_errors(tasks, folds, f, trainArgs, weights)
%FOLD_ERRORS  Test errors per task of fold F: trains with quorvel_train on
%   every other fold (TRAINARGS its options; WEIGHTS, when not {}, the
%   weights of each task's rows, weights{t}) and counts, task by task, the
%   fold's samples whose decision value has the sign opposite to their
%   label, or with several classes (labels the class indices) whose
%   predicted class is another (1 x T). Every task keeps its place, with
%   or without rows.
  trainTasks = tasks;
  testTasks = tasks;
  foldWeights = cell(1, numel(tasks));
  for t = 1:numel(tasks)
    inFold = folds{t} == f;
    rest = ~inFold & folds{t} > 0;
    y = tasks(t).y(:);
    trainTasks(t).X = tasks(t).X(rest, :);
    trainTasks(t).y = y(rest);
    testTasks(t).X = tasks(t).X(inFold, :);
    testTasks(t).y = y(inFold);
    if ~isempty(weights)
      foldWeights{t} = weights{t}(rest);
    end
  end
  y = vertcat(testTasks.y, zeros(0, 1));
  several = any(vertcat(tasks.y, zeros(0, 1)) > 1);  % class indices, not -1/+1
  if ~isempty(weights)
    trainArgs = [trainArgs, {'Weights', vertcat(foldWeights{:}, zeros(0, 1))}];
  end
  if several
    trainArgs = present_class_weights(trainArgs, trainTasks);
  end
  % The caller has warned about a task of one class once, for all data.
  oldWarning = warning('off', 'quorvel:oneClass');
  restore = onCleanup(@() warning(oldWarning));
  model = quorvel_train(trainTasks, trainArgs{:});
  clear restore;
  if several
    labels = quorvel_predict(model, struct('X', {testTasks.X}));
    wrong = labels(:) ~= y;
  else
    [~, scores] = quorvel_predict(model, testTasks);
    wrong = (scores > 0 & y < 0) | (scores < 0 & y > 0);
  end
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

function args = present_class_weights(args, trainTasks)
  % Class weights given per class of all the data, cut to the classes the
  % fold's training rows hold (a rare class may miss from a fold).
  for a = 1:2:numel(args)
    if strcmp(args{a}, 'ClassWeight') && isnumeric(args{a + 1})
      weights = args{a + 1};
      args{a + 1} = weights(unique(vertcat(trainTasks.y)));
    end
  end
end
