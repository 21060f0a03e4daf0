function [labels, scores, err, taskErr] = quorvel_predict(model, test)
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

  needed = {'ktype', 'kwidth', 'mu', 'C', 'alpha', 'svTask', 'bias', 'svX', 'svY', 'nSV', 'taskCount'};
  if ~isstruct(model) || ~isscalar(model) || ~all(isfield(model, needed))
    error('quorvel:badModel', 'quorvel_predict: the model must be a struct from quorvel_train (fields %s).', ...
          strjoin(needed, ', '));
  end
  if isnumeric(test) && model.taskCount == 1
    test = struct('X', test);
  end
  check_tasks('quorvel_predict', test, false);
  if ~isfield(test, 'y')
    for t = 1:numel(test)
      test(t).y = zeros(size(test(t).X, 1), 1);
    end
  end
  setup = {test, model.ktype, model.kwidth, model.mu, model.C, ...
           model.alpha, model.svTask, model.bias, model.svX, model.svY, model.nSV};
  if nargout <= 1
    pred = predquorvel_mex(setup{:});
  else
    [pred, err, scores] = predquorvel_mex(setup{:});
  end
  labels = pred(:, 1);
  if nargout >= 4
    columns = cellfun(@(v) v(:), {test.y}, 'UniformOutput', false);
    y = vertcat(columns{:}, zeros(0, 1));
    wrong = (scores > 0 & y < 0) | (scores < 0 & y > 0);
    taskErr = zeros(1, numel(test));
    for t = 1:numel(test)
      mine = pred(:, 2) == t;
      taskErr(t) = sum(wrong(mine)) / sum(mine);
    end
  end
end
