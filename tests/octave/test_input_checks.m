% Calls outside the caller limits get a clear error instead of reading or
% writing outside the arrays involved; calls within them still work.
tasks = small_tasks();
setup = {[1 0], [0.7 1], 1, 10};
model = train_model(tasks, setup{:});
nsv = model{6};

% Task lists with one thing wrong, and what training says about each.
% {message end, task list}
with = @(t, k, field, value) setfield(t, {k}, field, value);
wider = with(tasks, 2, 'X', [tasks(2).X, ones(4, 1)]);
gap = tasks([1 2 2]);
gap(2).X = zeros(0, 5);
gap(2).y = [];
gap(3).X = [0.5; 0.2];
gap(3).y = [1; -1];
bad_lists = {
  'Task 1 has no field "y".',                                   struct('X', tasks(1).X)
  'Task 1 has no field "X".',                                   struct('y', tasks(1).y)
  'Field "X" of task 1 must be a real double matrix.',          with(tasks, 1, 'X', single(tasks(1).X))
  'Field "X" of task 2 must be a real double matrix.',          with(tasks, 2, 'X', int32(tasks(2).X))
  'Field "X" of task 1 must be a real double matrix.',          with(tasks, 1, 'X', sparse(tasks(1).X))
  'Field "X" of task 1 must be a real double matrix.',          with(tasks, 1, 'X', complex(tasks(1).X))
  'Field "X" of task 1 must be a real double matrix.',          with(tasks, 1, 'X', tasks(1).X > 0.5)
  'Field "X" of task 1 must be a real double matrix.',          with(tasks, 1, 'X', 'abcde')
  'Field "X" of task 1 must be a real double matrix.',          with(tasks, 1, 'X', {1, 2})
  'Field "X" of task 1 must be a real double matrix.',          with(tasks, 1, 'X', reshape(tasks(1).X, 5, 1, 2))
  'Field "y" of task 1 must be a real double array.',           with(tasks, 1, 'y', int8(tasks(1).y))
  'Field "y" of task 2 must be a real double array.',           with(tasks, 2, 'y', complex(tasks(2).y))
  'Field "y" of task 1 must be a real double array.',           with(tasks, 1, 'y', tasks(1).y > 0)
  'Field "X" of task 1 has too many rows.',                     struct('X', zeros(2^31, 0), 'y', [])
  'Field "X" of task 1 has too many columns.',                  struct('X', zeros(0, 2^31), 'y', [])
  'Input 1 has too many samples.',                              struct('X', repmat({zeros(2^31 - 1, 0)}, 1, 3), 'y', [])
  'Tasks 1 and 2 differ in the number of columns of "X".',      wider
  'Tasks 1 and 3 differ in the number of columns of "X".',      gap
  'Field "y" of task 2 holds fewer labels than "X" has rows.',  with(tasks, 2, 'y', [1; -1; 1])
  'Field "y" of task 1 holds fewer labels than "X" has rows.',  with(tasks, 1, 'y', [])
};
for k = 1:rows(bad_lists)
  expect_error(bad_lists{k, 1}, 6, @quorvel_mex, bad_lists{k, 2}, setup{:});
  expect_error(bad_lists{k, 1}, 2, @predquorvel_mex, bad_lists{k, 2}, setup{:}, model{:});
end

% Training indexes samples with int32, prediction with uint32.
expect_error('Input 1 has too many samples.', 6, @quorvel_mex, ...
             struct('X', {zeros(2^31 - 1, 0), zeros(1, 0)}, 'y', []), setup{:});

% Training labels must be -1 or +1; the labels 2 and -0.5 would train without end.
bad_labels = {
  'Labels of task 1 must be -1 or +1.', with(tasks, 1, 'y', double(tasks(1).y > 0))
  'Labels of task 1 must be -1 or +1.', struct('X', [0.68; 0.11; 0.28], 'y', [2; -0.5; 2])
  'Labels of task 2 must be -1 or +1.', with(tasks, 2, 'y', [1; -1; NaN; 1])
};
for k = 1:rows(bad_labels)
  expect_error(bad_labels{k, 1}, 6, @quorvel_mex, bad_labels{k, 2}, [0 0], [1 1], 1, 5);
end
% Test labels are free: 0 and NaN only count in the error rate.
unlabelled = with(tasks, 1, 'y', [0; NaN; 0; 0; 0]);
pred = predquorvel_mex(unlabelled, setup{:}, model{:});
assert(same_bits(pred, predquorvel_mex(tasks, setup{:}, model{:})), 'free test labels');

% Parameter inputs: {message end, position, value}, for both modules.
bad_parameters = {
  'Input 2 must be a real double array with at least two elements.', 2, 1
  'Input 2 must be a real double array with at least two elements.', 2, int32([1 0])
  'Input 3 must be a real double array with at least two elements.', 3, {0.7, 1}
  'Input 3 must be a real double array with at least two elements.', 3, single([0.7 1])
  'Input 4 must be a real double array with at least one element.',  4, []
  'Input 4 must be a real double array with at least one element.',  4, true
};
for k = 1:rows(bad_parameters)
  changed = setup;
  changed{bad_parameters{k, 2} - 1} = bad_parameters{k, 3};
  expect_error(bad_parameters{k, 1}, 6, @quorvel_mex, tasks, changed{:});
  expect_error(bad_parameters{k, 1}, 2, @predquorvel_mex, tasks, changed{:}, model{:});
end
expect_error('Input 5 must be a real double array with at least one element.', 6, @quorvel_mex, ...
             tasks, setup{1:3}, 'C');

% Model inputs that disagree: {message end, position, value}.
ids = model{2};
ids_past = ids; ids_past(end) = 3;
ids_zero = ids; ids_zero(1) = 0;
ids_half = ids; ids_half(1) = 1.5;
whole_count = 'Input 11 must be a whole number of support vectors, 0 or more.';
whole_ids = 'Support task ids (input 7) must be whole numbers from 1 to the length of input 8.';
bad_models = {
  'Input 6 must be a real double array.',                 6,  single(model{1})
  'Input 7 must be a real double array.',                 7,  int32(model{2})
  'Input 9 must be a real double array.',                 9,  sparse(model{4})
  'Input 10 must be a real double array.',                10, complex(model{5})
  'Input 11 must be a real double array with at least one element.', 11, []
  whole_count,                                            11, -1
  whole_count,                                            11, NaN
  whole_count,                                            11, nsv + 0.5
  whole_count,                                            11, Inf
  'Input 6 has fewer elements than the support count.',   11, nsv + 1
  'Input 7 has fewer elements than the support count.',   7,  model{2}(1:end - 1)
  'Input 10 has fewer elements than the support count.',  10, model{5}(1:end - 1)
  'Input 9 has fewer rows than the support count.',       9,  model{4}(1:end - 1, :)
  whole_ids,                                              7,  ids_past
  whole_ids,                                              7,  ids_zero
  whole_ids,                                              7,  ids_half
  'Input 8 has no bias for test task 2.',                 8,  model{3}(1)
};
for k = 1:rows(bad_models)
  changed = model;
  changed{bad_models{k, 2} - 5} = bad_models{k, 3};
  if bad_models{k, 2} == 8
    changed{2}(:) = 1;  % support vectors of task 1 only: the one bias covers them
  end
  expect_error(bad_models{k, 1}, 2, @predquorvel_mex, tasks, setup{:}, changed{:});
end
expect_error('Field "X" of test task 1 must have as many columns as input 9.', 2, @predquorvel_mex, ...
             struct('X', [1; 2], 'y', [1; -1]), setup{:}, model{:});

% Without support vectors, test rows may have any width.
none = model;
none{6} = 0;
pred = predquorvel_mex(struct('X', [1 2 3], 'y', 1), setup{:}, none{:});
assert(isequal(size(pred), [1 2]), 'no support vectors, another width');
printf('test_input_checks: passed\n');
