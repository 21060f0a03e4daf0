% The two modules as a user meets them: argument counts and types, output
% shapes, task ids, the bias row of an empty task, kernel flag truncation,
% and the train -> predict round trip.
tasks = small_tasks();
setup = {[1 0], [0.7 1], 1, 10};
model = train_model(tasks, setup{:});

% {message end, outputs requested, module, inputs}: the input count comes
% before the output count, both before the structure test.
failures = {
  '5 inputs required.',         5, @quorvel_mex,     [{tasks}, setup(1:3)]
  '5 inputs required.',         6, @quorvel_mex,     [{tasks}, setup, {1}]
  '5 inputs required.',         0, @quorvel_mex,     {}
  '6 outputs required.',        1, @quorvel_mex,     [{tasks}, setup]
  '6 outputs required.',        0, @quorvel_mex,     [{tasks}, setup]
  '6 outputs required.',        1, @quorvel_mex,     [{7}, setup]
  'Input must be a structure.', 6, @quorvel_mex,     [{[1 2; 3 4]}, setup]
  'Input must be a structure.', 6, @quorvel_mex,     [{{tasks}}, setup]
  '11 inputs required.',        2, @predquorvel_mex, [{tasks}, setup, model(1:5)]
  '11 inputs required.',        2, @predquorvel_mex, [{tasks}, setup, model, {1}]
  '11 inputs required.',        0, @predquorvel_mex, [{7}, setup, model(1:5)]
  'Input must be a structure.', 2, @predquorvel_mex, [{7}, setup, model]
  'Input must be a structure.', 1, @predquorvel_mex, [{{tasks}}, setup, model]
};
for k = 1:rows(failures)
  expect_error(failures{k, 1}, failures{k, 2}, failures{k, 3}, failures{k, 4}{:});
end

% Training outputs: nSV rows each, task ids as whole doubles in task order.
[alpha, svTask, bias, svX, svY, nSV] = model{:};
assert(nSV > 0 && isequal(size(nSV), [1 1]), 'the small tasks must give support vectors');
assert(isequal(size(alpha), [nSV 1]) && isequal(size(svTask), [nSV 1]) && ...
       isequal(size(svX), [nSV 2]) && isequal(size(svY), [nSV 1]) && isequal(size(bias), [2 1]), ...
       'training output shapes');
assert(all(svTask == 1 | svTask == 2) && issorted(svTask), 'support task ids are 1 and 2, in task order');
assert(any(svTask == 1) && any(svTask == 2), 'support vectors in both tasks');
assert(all(alpha > 1e-9) && all(svY == 1 | svY == -1), 'support multipliers and labels');
for r = 1:nSV
  t = tasks(svTask(r));
  assert(any(all(t.X == svX(r, :), 2) & t.y == svY(r)), 'support vector %d is a sample of its task', r);
end

% No support vectors: one class per task gives 0x1, 0xd and every bias.
one_class = struct('X', {[0 1; 2 0; 1 0], zeros(0, 2), [5 6; 7 8]}, 'y', {[1; 1; 1], [], [-1; -1]});
[a, s, b, x, y, n] = quorvel_mex(one_class, setup{:});
assert(isequal(size(a), [0 1]) && isequal(size(s), [0 1]) && isequal(size(y), [0 1]), 'empty support vectors');
assert(isequal(size(x), [0 2]) && n == 0 && isequal(size(b), [3 1]), 'empty svX keeps its width; T biases');

% An empty task keeps its id and a zero bias; the training is otherwise the same.
with_empty = tasks([1 1 2]);
with_empty(2).X = zeros(0, 2);
with_empty(2).y = [];
m = train_model(with_empty, setup{:});
renumbered = svTask;
renumbered(svTask == 2) = 3;
assert(same_bits(m{1}, alpha) && same_bits(m{2}, renumbered) && same_bits(m{4}, svX), 'empty task: support vectors');
assert(same_bits(m{3}, [bias(1); 0; bias(2)]), 'empty task: its bias row is 0');

% The common tasks(end).X = [] after tasks with columns is accepted.
trailing = tasks;
trailing(3).X = [];
m = train_model(trailing, setup{:});
assert(same_bits(m{1}, alpha) && same_bits(m{3}, [bias; 0]), 'a trailing 0x0 task');

% Round trip: one row per training sample, in training order, task id in column 2.
[pred, err] = predquorvel_mex(tasks, setup{:}, model{:});
labels = [tasks(1).y; tasks(2).y];
assert(isequal(size(pred), [9 2]) && all(pred(:, 1) == 1 | pred(:, 1) == -1), 'prediction shape and labels');
assert(isequal(pred(:, 2), [1; 1; 1; 1; 1; 2; 2; 2; 2]), 'task ids in column 2');
assert(err == sum(pred(:, 1) ~= labels) / 9, 'error rate on the training samples');

% Fewer requested outputs store only output 1 (ans for none).
only_pred = predquorvel_mex(tasks, setup{:}, model{:});
assert(same_bits(only_pred, pred), 'one output');
predquorvel_mex(tasks, setup{:}, model{:});
assert(same_bits(ans, pred), 'no output: ans');

% Fewer test tasks meet the first training tasks by position; an empty test
% task adds no row and later tasks keep their ids.
first_only = predquorvel_mex(tasks(1), setup{:}, model{:});
assert(same_bits(first_only, pred(1:5, :)), 'the first task alone');
skip_first = tasks;
skip_first(1).X = zeros(0, 2);
skip_first(1).y = [];
assert(same_bits(predquorvel_mex(skip_first, setup{:}, model{:}), pred(6:9, :)), 'an empty first test task');

% Input 5 is not used.
[pred_nan, err_nan] = predquorvel_mex(tasks, setup{1:3}, NaN, model{:});
assert(same_bits(pred_nan, pred) && same_bits(err_nan, err), 'input 5 of any value');

% Kernel type flags truncate toward zero: {flag, the flag it means}.
flags = {0.9, 0; -0.9, 0; 1.5, 1; -1, 1; NaN, 1; Inf, 1; 2^31, 1; -2^31 - 1, 1};
train_flags = @(f) train_model(tasks, f, setup{2:end});
assert(~isequal(train_flags([0 0]), train_flags([1 0])), 'the shared flag must matter');
assert(~isequal(train_flags([1 0]), train_flags([1 1])), 'the task flag must matter');
for k = 1:rows(flags)
  assert(isequaln(train_flags([flags{k, 1} 0]), train_flags([flags{k, 2} 0])), 'shared flag %g', flags{k, 1});
  assert(isequaln(train_flags([1 flags{k, 1}]), train_flags([1 flags{k, 2}])), 'task flag %g', flags{k, 1});
end
printf('test_interface: passed\n');
