function [labels, scores, err, taskErr] = quorvel_predict(model, varargin)
%QUORVEL_PREDICT  Labels, decision values and errors of test samples.
%   [LABELS, SCORES, ERR, TASKERR] = QUORVEL_PREDICT(MODEL, TEST) applies
%   a model of QUORVEL_TRAIN to the tasks of TEST, a struct array with
%   field X (one row per sample, as wide as the training rows) and, when
%   the labels are known, y (-1 or +1; 0 or a missing field y counts as
%   unknown and never as an error). TEST(t) is task t of the training: list
%   the tasks in the training order; fewer tasks is fine. With a model of
%   one task TEST may also be a plain matrix X.
%
%     LABELS   N x 1, the predicted labels (+1 where the decision value is
%              above 0, else -1), task by task, each task's rows in the
%              order of its X: LABELS lines up with vertcat(TEST.y).
%     SCORES   N x 1, the decision values whose signs give LABELS (the
%              exact sums of PREDQUORVEL_MEX's third output; only computed
%              when asked for).
%     ERR      the fraction of the N samples whose decision value has the
%              sign opposite to their label (NaN for N = 0).
%     TASKERR  1 x numel(TEST), the same per task (NaN for a task without
%              rows).
%
%   Errors: quorvel:badModel (MODEL is not a model of QUORVEL_TRAIN),
%   quorvel:badTasks (TEST is no struct array with field X); the module's
%   own errors (quorvel:badInput: test rows of another width, more test
%   tasks than the model has biases, ...) pass through.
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
