function [labels, scores, err, taskErr] = quorvel_predict(model, varargin)
%QUORVEL_PREDICT  Labels, decision values and errors of test samples.
%   [LABELS, SCORES, ERR, TASKERR] = QUORVEL_PREDICT(MODEL, X, TASK, Y)
%   applies a model of QUORVEL_TRAIN to the rows of X (as many columns as
%   the training rows), TASK the task of each row (ids of the model's
%   tasks, MODEL.tasks), Y their labels (optional: leave it out when they
%   are not known). With a model of one task, TASK may be left out or [].
%   [...] = QUORVEL_PREDICT(MODEL, TEST) takes the struct form: TEST(t),
%   with field X and, when the labels are known, y, is task t of the
%   training (fewer tasks are fine). With a model of one task TEST may also
%   be a plain matrix X.
%
%   Test labels are values of MODEL.classes; NaN (or an empty string for
%   text labels) marks a label as unknown: the sample is labelled but left
%   out of the error rates. A label of neither class is an error.
%
%     LABELS   N x 1, the predicted labels in the model's classes: the
%              second class (MODEL.classes(2), trained as +1) where the
%              decision value is above 0, else the first. Rows as the
%              caller's: X's rows, or task by task in the struct form
%              (lining up with vertcat(TEST.y)).
%     SCORES   N x 1, the decision values whose signs give LABELS (the
%              exact sums of PREDQUORVEL_MEX's third output; only computed
%              when asked for).
%     ERR      the fraction of the samples with known labels whose
%              decision value has the sign opposite to their label (a
%              score of exactly 0 is never an error); NaN when no label is
%              known or given.
%     TASKERR  the same per task: 1 x numel(MODEL.tasks) in the flat form,
%              1 x numel(TEST) in the struct form (NaN for a task without
%              known labels).
%
%   Errors: each message says what is wrong and how to mend it.
%   quorvel:badModel (MODEL is not a model of QUORVEL_TRAIN, or its parts
%   no longer fit together), quorvel:badTasks (no test data; rows of
%   another width than the model's; NaN or Inf in X; a task the model was
%   not trained on; not one task id or label per row), quorvel:badLabels
%   (a label of neither class, labels of another kind than the classes).
%
%   Example (X, task, sick as in the QUORVEL_TRAIN example):
%     [labels, scores, err, taskErr] = quorvel_predict(flat, X, task, sick);
%     labels = quorvel_predict(flat, X(1:3, :), [1; 2; 2]);   % labels unknown
%
%   See also QUORVEL_TRAIN, PREDQUORVEL_MEX.

  model = model_fields('quorvel_predict', model);
  [test, order, y, labelled] = test_set('quorvel_predict', model, varargin);
  setup = {test, model.ktype, model.kwidth, model.mu, model.C, ...
           model.alpha, model.svTask, model.bias, model.svX, model.svY, model.nSV};
  % The module's rows go task by task; ORDER puts them back in the
  % caller's order.
  if nargout <= 1
    pred = predquorvel_mex(setup{:});
  else
    [pred, ~, moduleScores] = predquorvel_mex(setup{:});
    scores = zeros(numel(order), 1);
    scores(order) = moduleScores;
  end
  plus = false(numel(order), 1);
  plus(order) = pred(:, 1) > 0;
  labels = class_labels(model.classes, plus);
  if nargout >= 3
    % A score of exactly 0 is labelled with the first class but never
    % counted as an error; an unknown label (0 here) never counts.
    wrong = (scores > 0 & y < 0) | (scores < 0 & y > 0);
    known = y ~= 0;
    err = error_rate(wrong, known, labelled);
    taskOf = zeros(numel(order), 1);
    taskOf(order) = pred(:, 2);
    taskErr = zeros(1, numel(test));
    for t = 1:numel(test)
      mine = taskOf == t;
      taskErr(t) = error_rate(wrong(mine), known(mine), labelled);
    end
  end
end

function rate = error_rate(wrong, known, labelled)
  if labelled
    rate = sum(wrong) / sum(known);
  else
    rate = NaN;
  end
end

function labels = class_labels(classes, plus)
  % The classes' values, the second where the decision value is above 0.
  which = 1 + double(plus);
  if ischar(classes)
    labels = classes(which, :);
  else
    labels = classes(which);
    labels = labels(:);
  end
end
