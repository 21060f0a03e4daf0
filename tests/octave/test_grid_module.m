% The grid module against independent trainings of the fast module on every
% fold and every (C, mu): the same errors (up to a row or two where a
% decision value lies within the tolerance of 0), decision values and
% objectives within the tolerance's reach, the same best cell; the same
% bits for 1, 2 and 3 threads and for a budget too small for the whole
% matrices; its messages for bad inputs.
tasks = grid_tasks();
N = numel(vertcat(tasks.y));
K = 4;
folds = mod((0:N - 1)', K) + 1;
folds(7:11:end) = 0;  % rows in no fold
ktype = [1 1];
kwidth = [0.8 1.6];
mus = [0.5 4];
Cs = [10 0.1 1];
options = struct('tolerance', 1e-4, 'threads', 2);
[err, info, decision] = quorvel_grid_mex(tasks, ktype, kwidth, mus, Cs, folds, options);
assert(isequal(size(err), [3 2]) && isequal(size(info.objective), [3 2 K]) && isequal(size(decision), [3 2 N]));
assert(info.wholeKernels == 1);
unfolded = decision(:, :, folds == 0);
assert(all(isnan(unfolded(:))));

first = cumsum([0, arrayfun(@(t) numel(t.y), tasks)]);
independent = zeros(3, 2);
maxGap = 0;
for m = 1:2
  for c = 1:3
    for f = 1:K
      trainTasks = tasks;
      testTasks = tasks;
      for t = 1:3
        inTask = folds(first(t) + 1:first(t + 1));
        trainTasks(t).X = tasks(t).X(inTask ~= f & inTask > 0, :);
        trainTasks(t).y = tasks(t).y(inTask ~= f & inTask > 0);
        testTasks(t).X = tasks(t).X(inTask == f, :);
        testTasks(t).y = tasks(t).y(inTask == f);
      end
      model = cell(1, 7);
      [model{:}] = quorvel_fast_mex(trainTasks, ktype, kwidth, mus(m), Cs(c), struct('tolerance', 1e-4));
      [~, ~, scores] = predquorvel_mex(testTasks, ktype, kwidth, mus(m), Cs(c), model{1:6});
      y = vertcat(testTasks.y);
      independent(c, m) = independent(c, m) + sum((scores > 0 & y < 0) | (scores < 0 & y > 0));
      gridScores = squeeze(decision(c, m, folds == f));
      maxGap = max(maxGap, max(abs(gridScores(:) - scores(:))));
      assert(abs(info.objective(c, m, f) - model{7}.objective) <= 1e-3 * max(1, abs(model{7}.objective)), ...
             'C %g mu %g fold %d: objective %g against %g', Cs(c), mus(m), f, info.objective(c, m, f), ...
             model{7}.objective);
    end
  end
end
independent = independent / sum(folds > 0);
assert(maxGap < 1e-2, 'decision values %g apart', maxGap);
assert(max(abs(err(:) - independent(:))) <= 2 / sum(folds > 0), 'errors apart');
[~, best] = min(err(:));
[~, bestIndependent] = min(independent(:));
assert(best == bestIndependent, 'the best cell');
assert(isequal(sum(info.tested(:)), sum(folds > 0)));

% The same bits whatever the thread count and the budget.
for variant = {struct('threads', 1), struct('threads', 3), struct('threads', 3, 'cacheMB', 0), ...
               struct('threads', 1, 'cacheMB', 0.001)}
  o = variant{1};
  o.tolerance = 1e-4;
  [err2, info2, decision2] = quorvel_grid_mex(tasks, ktype, kwidth, mus, Cs, folds, o);
  assert(same_bits(err2, err) && same_bits(info2.objective, info.objective) && same_bits(decision2, decision));
  assert(isequal(info2.iterations, info.iterations));
  assert(info2.wholeKernels == ~isfield(o, 'cacheMB'));
end
% Chained along mu too, and a unit per cell: the same optima.
for units = {struct('chainAlongMu', true), struct('cellUnits', true)}
  o = units{1};
  o.tolerance = 1e-4;
  [err3, info3] = quorvel_grid_mex(tasks, ktype, kwidth, mus, Cs, folds, o);
  assert(max(abs(info3.objective(:) - info.objective(:)) ./ max(1, abs(info.objective(:)))) <= 1e-3);
end

% One fold at a time (as on several machines): the same bits as the whole.
wrong = zeros(size(info.wrong));
objective = zeros(size(info.objective));
for f = 1:K
  [~, part] = quorvel_grid_mex(tasks, ktype, kwidth, mus, Cs, folds, struct('tolerance', 1e-4, 'onlyFold', f));
  others = part.objective(:, :, [1:f - 1, f + 1:K]);
  assert(all(others(:) == 0));
  wrong(:, :, f, :) = part.wrong(:, :, f, :);
  objective(:, :, f) = part.objective(:, :, f);
end
assert(same_bits(wrong, info.wrong) && same_bits(objective, info.objective));

setup = {tasks, ktype, kwidth, mus, Cs};
expect_error_id('quorvel:inputCount', '6 or 7 inputs required.', 1, @quorvel_grid_mex, setup{:});
expect_error_id('quorvel:badInput', 'Every mu (input 4) must be above 0.', 1, @quorvel_grid_mex, ...
                tasks, ktype, kwidth, [1 0], Cs, folds);
expect_error_id('quorvel:badInput', 'Every C (input 5) must be above 0.', 1, @quorvel_grid_mex, ...
                tasks, ktype, kwidth, mus, [1 NaN], folds);
expect_error_id('quorvel:badInput', 'Input 6 must be a real double array with one fold number for every row of the tasks.', ...
                1, @quorvel_grid_mex, setup{:}, folds(2:end));
expect_error_id('quorvel:badInput', 'Fold numbers (input 6) must be whole numbers from 0 (in no fold) to the number of folds.', ...
                1, @quorvel_grid_mex, setup{:}, folds + 0.5);
expect_error_id('quorvel:badInput', 'Input 6 puts no row in a fold: give fold numbers from 1 up.', ...
                1, @quorvel_grid_mex, setup{:}, 0 * folds);
expect_error_id('quorvel:badInput', 'Unknown option "Tolerance".', 1, @quorvel_grid_mex, setup{:}, folds, ...
                struct('Tolerance', 1));
expect_error_id('quorvel:badInput', 'Option "onlyFold" must be 0 (every fold) or a fold number.', 1, ...
                @quorvel_grid_mex, setup{:}, folds, struct('onlyFold', -1));
expect_error_id('quorvel:badInput', 'Option "chainAlongMu" must be true or false.', 1, @quorvel_grid_mex, ...
                setup{:}, folds, struct('chainAlongMu', 2));
fprintf('test_grid_module: passed\n');
