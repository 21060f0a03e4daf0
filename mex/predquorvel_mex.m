%PREDQUORVEL_MEX  Labels, error rate and decision values of test samples under a multi-task SVM.
%   [pred, err, scores] = PREDQUORVEL_MEX(test, ktype, kwidth, mu, C, ...
%                                         alpha, svTask, bias, svX, svY, nSV)
%   classifies the samples of every test task with a model that
%   QUORVEL_MEX trained. For a sample x of task t the decision value is
%
%     f(x) = sum_i alpha(i)*svY(i) * ( Ks(svX(i,:), x)
%                                      + [svTask(i) == t] * Kt(svX(i,:), x) / mu )
%            + bias(t)
%
%   over all nSV support vectors; the predicted label is +1 when f(x) > 0,
%   otherwise -1. Ks and Kt are linear, K(a, b) = a * b', or Gaussian,
%   K(a, b) = exp(-|a - b|^2 / (2*sigma^2)), as chosen by ktype and kwidth.
%
%   Inputs (all real double):
%     test    1 x T struct array with fields X (M x d, one row per test
%             sample) and y (M x 1, labels -1 or +1). test(t) is task t of
%             the training call: list the tasks in the same order as for
%             training. Fewer tasks than in training is fine (they are the
%             first ones); a task may have no rows. When the labels are not
%             known, pass y = zeros(M, 1): a label 0 never counts as an error.
%     ktype, kwidth, mu   the values used for training (see QUORVEL_MEX).
%     C       the value used for training; it does not enter prediction.
%     alpha, svTask, bias, svX, svY, nSV   the six outputs of QUORVEL_MEX,
%             unchanged and in this order.
%
%   Outputs:
%     pred    N x 2, N the number of test samples: column 1 the predicted
%             label (+1 or -1), column 2 the task number. Rows go task by
%             task, each task's rows in the order of its X: pred(:, 1) lines
%             up with vertcat(test.y).
%     err     the error rate: the fraction of test samples whose decision
%             value has the sign opposite to their label. A sample with
%             f(x) exactly 0 is labelled -1 but not counted; with no test
%             samples err is NaN (0/0).
%     scores  N x 1, the decision values f(x), rows as in pred: the exact
%             sums above, whose signs give the labels (pred(:, 1) is +1
%             exactly where scores > 0). Computed only when asked for: the
%             labels alone are cheaper, as an enclosure of f(x) settles
%             most signs without the exact sum.
%
%   Threads:
%     The test rows are labelled side by side on every processor the
%     process may use, or on QUORVEL_THREADS threads (a whole number from 1
%     to 1024, read at every call; 1 keeps the call on the calling thread;
%     any other value is ignored), with the same outputs, bit for bit, for
%     every count. In parallel worker processes (parfor, parcellfun) set
%     setenv('QUORVEL_THREADS', '1') in each worker; see QUORVEL_MEX.
%
%   Errors (Octave puts 'predquorvel_mex: ' in front of the message), with
%   their identifiers (err.identifier in a catch block):
%     '11 inputs required.'           quorvel:inputCount  not exactly 11 inputs
%     'Input must be a structure.'    quorvel:badInput    test is not a struct array
%     'Not enough memory.'            quorvel:noMemory    the samples or the model do not fit
%   and, under quorvel:badInput, a message naming the input or task at
%   fault when the inputs do not fit each other, for example
%     'Field "X" of test task 2 must have as many columns as input 9.'
%     'Input 8 has no bias for test task 3.'
%     'Input 9 has fewer rows than the support count.'
%   Asking for pred only (pred = predquorvel_mex(...)) is fine.
%
%   Example (tasks, ktype, kwidth, mu and C as in the QUORVEL_MEX example):
%     [alpha, svTask, bias, svX, svY, nSV] = quorvel_mex(tasks, [1 1], [1 1], 1, 10);
%     [pred, err] = predquorvel_mex(tasks, [1 1], [1 1], 1, 10, ...
%                                   alpha, svTask, bias, svX, svY, nSV);
%     perTask = accumarray(pred(:, 2), pred(:, 1) ~= vertcat(tasks.y)) ...
%               ./ accumarray(pred(:, 2), 1)   % error rate of each task
%
%   See also QUORVEL_MEX.

% This file holds only the help text; the function itself is the compiled
% module predquorvel_mex.mex (Octave) or predquorvel_mex.mexa64 (MATLAB)
% beside it, built by make.m.
