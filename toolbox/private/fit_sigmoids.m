function [a, b] = fit_sigmoids(tasks, weights, setup, seed)
%FIT_SIGMOIDS  Each task's sigmoid (A(t), B(t), 1 x T) of one binary model
%   (TASKS with labels -1/+1, WEIGHTS per row in task order or [], SETUP as
%   for train_binary), as LIBSVM's -b 1 and Python's quorvel fit them: the
%   decision values of a 5-fold cross-validation (models trained on four
%   fifths of the rows, evaluated on the fifth), the folds drawn within
%   each task and class from SEED; Platt's sigmoid on them, one per task
%   whose values hold 10 rows or more of each class, the one of every
%   task's values for the others. A fold whose training rows hold one class
%   only gives its rows +1 or -1, as LIBSVM.
  foldCount = 5;
  ownRows = 10;  % Python's quorvel's threshold too
  T = numel(tasks);
  y = vertcat(tasks.y, zeros(0, 1));
  taskOf = zeros(numel(y), 1);
  first = 0;
  for t = 1:T
    taskOf(first + (1:numel(tasks(t).y))) = t;
    first = first + numel(tasks(t).y);
  end
  positive = y > 0;
  fold = probability_folds(taskOf, positive, seed, foldCount);
  values = zeros(numel(y), 1);
  for k = 0:foldCount - 1
    test = fold == k;
    train = ~test;
    if ~any(test) || ~any(train)
      continue;
    end
    if all(positive(train)) || ~any(positive(train))
      values(test) = 2 * positive(find(train, 1)) - 1;
      continue;
    end
    foldWeights = [];
    if ~isempty(weights)
      foldWeights = weights(train);
    end
    parts = train_binary(rows_of(tasks, taskOf, train, true), foldWeights, setup);
    [~, ~, scores] = predquorvel_mex(rows_of(tasks, taskOf, test, false), setup.ktype, setup.kwidth, ...
                                     setup.mu, setup.C, parts{:});
    values(test) = scores;  % the test rows go task by task, as in Y
  end
  [sharedA, sharedB] = platt_sigmoid(values, positive);
  a = repmat(sharedA, 1, T);
  b = repmat(sharedB, 1, T);
  for t = 1:T
    mine = taskOf == t;
    nPositive = sum(positive(mine));
    if min(nPositive, sum(mine) - nPositive) >= ownRows
      [a(t), b(t)] = platt_sigmoid(values(mine), positive(mine));
    end
  end
end

function part = rows_of(tasks, taskOf, chosen, labelled)
  % The tasks with the CHOSEN rows (in task order) alone; their labels, or
  % zeros (unknown) for a prediction.
  part = tasks;
  for t = 1:numel(tasks)
    mine = chosen(taskOf == t);
    part(t).X = tasks(t).X(mine, :);
    if labelled
      part(t).y = tasks(t).y(mine);
    else
      part(t).y = zeros(sum(mine), 1);
    end
  end
end

function fold = probability_folds(taskOf, positive, seed, foldCount)
  % Folds 0..foldCount-1: within each task and class (task 1's -1 rows,
  % its +1 rows, task 2's, ...), the rows shuffled by lcg_uniform and dealt
  % to the folds in turn from a drawn first fold, as Python's quorvel deals
  % them from its own generator.
  state = mod(seed, 2147483646) + 1;
  fold = zeros(numel(taskOf), 1);
  for t = 1:max([taskOf; 0])
    for p = [false true]
      rows = find(taskOf == t & positive == p);
      if isempty(rows)
        continue;
      end
      [u, state] = lcg_uniform(numel(rows), state);
      [~, order] = sort(u);
      [start, state] = lcg_uniform(1, state);
      fold(rows(order)) = mod((0:numel(rows) - 1)' + floor(foldCount * start), foldCount);
    end
  end
end
