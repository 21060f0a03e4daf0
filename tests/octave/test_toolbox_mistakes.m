% Every ordinary mistake with the toolbox is refused by the toolbox, in
% its own words: each message names what is wrong and says how to fix it,
% and none reaches the user in the modules' terms ("Input 8 ...").
add_toolbox();
tasks = small_tasks();
X = vertcat(tasks.X);
y = vertcat(tasks.y);
task = [ones(5, 1); 2 * ones(4, 1)];
model = quorvel_train(tasks, 'Solver', 'exact');
wide = struct('X', {[tasks(1).X, ones(5, 1)], [tasks(2).X, ones(4, 1)]}, 'y', {tasks.y});
nanTask = X;
nanTask(8, 2) = NaN;
infTask = tasks;
infTask(2).X(2, 1) = Inf;
nanTest = tasks;
nanTest(1).X(4, 1) = NaN;
zeroOne = tasks;
zeroOne(1).y = (zeroOne(1).y + 1) / 2;  % test labels 0/1 against a model of -1/+1
three = tasks;
three(2).y(1) = 2;
threeModel = quorvel_train(three);
negativeW = ones(9, 1);
negativeW(3) = -1;
nanW = ones(9, 1);
nanW(2) = NaN;
zeroW = ones(9, 1);
zeroW(4) = 0;
unlabelled = tasks;
unlabelled(1).y(3) = NaN;
text = tasks;
text(1).y = repmat({'a'}, 5, 1);
text(2).y = repmat({'a'}, 4, 1);
mixed = tasks;
mixed(2).y = {'a'; 'b'; 'a'; 'b'};
uneven = tasks;
uneven(2).X = [uneven(2).X, ones(4, 1)];
damaged = struct(model);
damaged.alpha = damaged.alpha(2:end);
widthless = struct(model);
widthless.kwidth = [1 0];
transposed = tasks(1);
transposed.X = transposed.X';
flatNaN = X;
flatNaN(3, 1) = NaN;
complexX = X;
complexX(1) = 1i;

% {identifier, the words the message must hold, function, arguments}.
mistakes = {
  'quorvel:badTasks', {'y has 9 labels but X has 100 rows', 'give one label per row of X'}, ...
                      @quorvel_train, {[X; zeros(91, 2)], y, [task; ones(91, 1)]}
  'quorvel:badTasks', {'y has 9 labels but X has 2 rows', 'Is X transposed?', 'pass X'''}, @quorvel_train, {X', y}
  'quorvel:badTasks', {'tasks(1).y has 5 labels but tasks(1).X has 2 rows', 'Is X transposed?', 'tasks(1).X'''}, ...
                      @quorvel_train, {transposed}
  'quorvel:badTasks', {'the task list is empty', 'give at least one task'}, @quorvel_train, {struct('X', {}, 'y', {})}
  'quorvel:badTasks', {'X has no rows', 'give at least one training sample'}, @quorvel_train, {zeros(0, 2), [], []}
  'quorvel:badTasks', {'task has 8 entries, X has 9 rows', 'one task id per row of X'}, @quorvel_train, {X, y, task(1:8)}
  'quorvel:badTasks', {'the task id of row 4 is missing', 'give every row a task'}, ...
                      @quorvel_train, {X, y, [1; 1; 1; NaN; 1; 2; 2; 2; 2]}
  'quorvel:badTasks', {'X has NaN in row 8 of X (task 2)', 'remove that row or fill in its missing values'}, ...
                      @quorvel_train, {nanTask, y, task}
  'quorvel:badTasks', {'X has NaN in row 3 of X:', 'remove that row'}, @quorvel_train, {flatNaN, y}
  'quorvel:badTasks', {'X has Inf in row 2 of task 2', 'remove that row'}, @quorvel_train, {infTask}
  'quorvel:badTasks', {'X of task 2 has 3 columns, X of task 1 has 2', 'every task needs the same features'}, ...
                      @quorvel_train, {uneven}
  'quorvel:badTasks', {'X must be a real numeric matrix'}, @quorvel_train, {complexX, y}
  'quorvel:badLabels', {'every label is ''a''', 'samples of two classes'}, @quorvel_train, {text}
  'quorvel:badLabels', {'the label of row 3 of task 1 is missing (NaN)', 'leave that row out'}, ...
                       @quorvel_train, {unlabelled}
  'quorvel:badLabels', {'the labels of task 2 are of class cell, those of task 1 of class double', ...
                        'labels of one kind'}, @quorvel_train, {mixed}
  'quorvel:badOption', {'give ''Sigma'' or ''Gamma'', not both', 'sigma = 1/sqrt(2*gamma)'}, ...
                       @quorvel_train, {tasks, 'Sigma', 1, 'Gamma', 0.5}
  'quorvel:badOption', {'give ''TaskSigma'' or ''TaskGamma'', not both'}, @quorvel_train, ...
                       {tasks, 'TaskSigma', 1, 'TaskGamma', 0.5}
  'quorvel:badOption', {'quorvel_cv: give ''Sigma'' or ''Gamma'', not both'}, @quorvel_cv, ...
                       {tasks, 'Sigma', 1, 'Gamma', 0.5}
  'quorvel:badOption', {'quorvel_grid: give ''Sigma'' or ''Gamma'', not both'}, @quorvel_grid, ...
                       {tasks, 'Sigma', [1 2], 'Gamma', 0.5}
  'quorvel:badOption', {'quorvel_train: a width of 1e-300', 'leaves the range of doubles', 'Give a width from'}, ...
                       @quorvel_train, {tasks, 'Sigma', 1e-300}
  'quorvel:badOption', {'''TaskSigma'', or ''TaskGamma''', 'leaves the range of doubles'}, @quorvel_train, ...
                       {tasks, 'TaskGamma', 1e-320}
  'quorvel:badOption', {'quorvel_grid: a width of', 'leaves the range of doubles'}, @quorvel_grid, ...
                       {tasks, 'Sigma', [1 1e200]}
  'quorvel:badTasks', {'the test X (task 1) has 3 columns, the model has 2', 'features of the training'}, ...
                      @quorvel_predict, {model, wide}
  'quorvel:badTasks', {'the test X has 9 columns, the model has 2', 'Is X transposed?'}, @quorvel_predict, {model, X', [1; 1]}
  'quorvel:badTasks', {'the test X has NaN in row 4 (task 1)', 'remove that row or fill in its missing values'}, ...
                      @quorvel_predict, {model, nanTest}
  'quorvel:badTasks', {'the test X has NaN in row 8 (task 2)'}, @quorvel_predict, {model, nanTask, task}
  'quorvel:badTasks', {'the test set has 3 tasks, the model has 2', 'leave out the tasks the model lacks'}, ...
                      @quorvel_predict, {model, [tasks, tasks(1)]}
  'quorvel:badTasks', {'row 2 has task 7, which the model was not trained on (its tasks: 1, 2)'}, ...
                      @quorvel_predict, {model, X(1:3, :), [1; 7; 2]}
  'quorvel:badTasks', {'the model''s tasks are numbers (1, 2), these task ids are text'}, ...
                      @quorvel_predict, {model, X(1:2, :), {'a'; 'b'}}
  'quorvel:badTasks', {'the model has 2 tasks', 'give the task of each row'}, @quorvel_predict, {model, X}
  'quorvel:badTasks', {'y has 8 labels but X has 9 rows', 'NaN where unknown'}, @quorvel_predict, {model, X, task, y(1:8)}
  'quorvel:badLabels', {'the test label 0 in row 1 (task 1) is neither class of the model (-1, 1)', ...
                        'mark an unknown label with NaN'}, @quorvel_predict, {model, zeroOne}
  'quorvel:badLabels', {'the model''s classes are -1, 1, these test labels are of class cell'}, ...
                       @quorvel_predict, {model, X, task, repmat({'a'}, 9, 1)}
  'quorvel:badModel', {'the model''s parts do not fit together', 'train it again'}, @quorvel_predict, {damaged, tasks}
  'quorvel:badModel', {'the model''s parts do not fit together'}, @quorvel_predict, {widthless, tasks}
  'quorvel:badModel', {'the model must come from quorvel_train'}, @quorvel_predict, {struct('alpha', 1), tasks}
  'quorvel:badTasks', {'no test data', 'quorvel_predict(model, X, task)'}, @quorvel_predict, {model}
  'quorvel:badLabels', {'the test label 5 in row 7 (task 2) is none of the model''s classes (-1, 1, 2)', ...
                        'mark an unknown label with NaN'}, @quorvel_predict, {threeModel, X, task, [y(1:6); 5; y(8:9)]}
  'quorvel:badOption', {'option ''Weights'' must hold finite numbers above 0, but Weights(3) is -1', ...
                        'give every row a finite weight above 0'}, @quorvel_train, {X, y, task, 'Weights', negativeW}
  'quorvel:badOption', {'but Weights(2) is NaN', 'a finite weight above 0'}, @quorvel_train, {X, y, task, 'Weights', nanW}
  'quorvel:badOption', {'but Weights(4) is 0', 'to give a row no weight, leave it out of the training'}, ...
                       @quorvel_train, {X, y, task, 'Weights', zeroW}
  'quorvel:badOption', {'option ''Weights'' holds 8 weights for 9 training rows', 'one per row of X'}, ...
                       @quorvel_train, {X, y, task, 'Weights', ones(8, 1)}
  'quorvel:badOption', {'holds 10 weights for 9 training rows', 'one per sample, task by task'}, ...
                       @quorvel_train, {tasks, 'Weights', ones(10, 1)}
  'quorvel:badOption', {'option ''Weights'' must be a vector of numbers'}, @quorvel_train, {tasks, 'Weights', {1}}
  'quorvel:badOption', {'quorvel_cv: option ''Weights'' holds 8 weights'}, @quorvel_cv, {X, y, task, 'Weights', ones(8, 1)}
  'quorvel:badOption', {'quorvel_grid: option ''Weights'' must hold finite numbers above 0'}, @quorvel_grid, ...
                       {X, y, task, 'Weights', negativeW}
  'quorvel:badOption', {'option ''ClassWeight'' holds 3 weights for 2 classes', ...
                        'in the sorted order of the classes (-1, 1), or ''balanced'''}, ...
                       @quorvel_train, {tasks, 'ClassWeight', [1 2 3]}
  'quorvel:badOption', {'the weight of class 1 is -2', 'give every class a weight above 0'}, ...
                       @quorvel_train, {tasks, 'ClassWeight', [1 -2]}
  'quorvel:badOption', {'option ''ClassWeight'' must be ''balanced'' or a vector of one weight per class'}, ...
                       @quorvel_train, {tasks, 'ClassWeight', 'equal'}
  'quorvel:badOption', {'that differ between rows need ''Solver'', ''fast''', 'the exact solver keeps one C'}, ...
                       @quorvel_train, {tasks, 'Solver', 'exact', 'ClassWeight', [1 2]}
  'quorvel:badOption', {'option ''DecisionShape'' must be ''ovr'' or ''ovo'''}, @quorvel_train, ...
                       {three, 'DecisionShape', 'ovx'}
  'quorvel:badOption', {'option ''Probability'' must be true or false'}, @quorvel_train, {tasks, 'Probability', 'yes'}
};
for k = 1:size(mistakes, 1)
  [identifier, words, fn, args] = mistakes{k, :};
  raised = raised_error(0, fn, args{:});
  assert(~isempty(raised), 'mistake %d (%s) was not refused', k, words{1});
  assert(strcmp(raised.identifier, identifier), 'mistake %d: identifier %s, not %s ("%s")', k, raised.identifier, ...
         identifier, raised.message);
  for w = 1:numel(words)
    assert(~isempty(strfind(raised.message, words{w})), 'mistake %d: the message "%s" lacks "%s"', k, ...
           raised.message, words{w});
  end
  assert(isempty(regexp(raised.message, '[Ii]nput \d', 'once')), 'mistake %d: a module''s terms: %s', k, ...
         raised.message);
end

% Probabilities only from a model trained for them.
expect_error_id('quorvel:badModel', 'train it with quorvel_train(..., ''Probability'', true) to get them...', 5, ...
                @quorvel_predict, model, tasks);

% A task of one class trains, with a warning that names the task and the
% class.
oneClass = tasks;
oneClass(2).y(:) = 1;
lastwarn('');
quorvel_train(oneClass, 'Solver', 'exact');
[message, identifier] = lastwarn();
assert(strcmp(identifier, 'quorvel:oneClass') && ~isempty(strfind(message, 'task 2 has only samples of class 1')) && ...
       ~isempty(strfind(message, 'give it samples of both classes')), 'the one-class warning: %s', message);
% In a cross-validation or a grid it comes once, not from every training.
for fn = {@quorvel_cv, @quorvel_grid}
  warnings = evalc('fn{1}(oneClass, ''KFold'', 3, ''Solver'', ''exact'', ''Verbose'', false);');
  assert(numel(strfind(warnings, 'has only samples of class')) == 1, 'the warning once per call: %s', warnings);
end

% Without quorvel_fast_mex the toolbox says, once, that it trains with the
% exact solver and how to build the fast one; asking for 'exact' is silent.
hidden = tempname();
mkdir(hidden);
for name = {'quorvel_mex', 'predquorvel_mex'}
  copyfile(which(name{1}), hidden);
end
entries = strsplit(path(), pathsep());
modules = entries(cellfun(@(e) ~isempty(dir(fullfile(e, ['quorvel_fast_mex.' mexext()]))), entries));
rmpath(modules{:});
addpath(hidden);
assert(exist('quorvel_fast_mex', 'file') == 0, 'quorvel_fast_mex hidden');
clear functions;  % the warning's memory too
try
  lastwarn('');
  first = quorvel_train(tasks);
  [message, identifier] = lastwarn();
  lastwarn('');
  quorvel_train(tasks);
  [again, ~] = lastwarn();
  lastwarn('');
  clear functions;
  quorvel_train(tasks, 'Solver', 'exact');
  [chosen, ~] = lastwarn();
catch err
  message = err.message;
  identifier = '';
end
rmpath(hidden);
addpath(modules{:});
confirm_recursive_rmdir(false);
rmdir(hidden, 's');
assert(strcmp(identifier, 'quorvel:exactSolver') && strcmp(first.solver, 'exact') && ...
       ~isempty(strfind(message, 'exact solver')) && ~isempty(strfind(message, 'make.m')), ...
       'the missing fast solver is said: %s', message);
assert(isempty(again) && isempty(chosen), 'said once, and not when the exact solver is asked for');
