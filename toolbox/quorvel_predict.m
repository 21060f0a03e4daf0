function [labels, scores, err, taskErr, prob] = quorvel_predict(model, varargin)
%QUORVEL_PREDICT  Labels, decision values and errors of test samples.
%   [LABELS, SCORES, ERR, TASKERR, PROB] = QUORVEL_PREDICT(MODEL, X, TASK, Y)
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
%   out of the error rates. A label of no class of the model is an error.
%
%     LABELS   N x 1, the predicted labels in the model's classes. Two
%              classes: the second (MODEL.classes(2), trained as +1) where
%              the decision value is above 0, else the first. More: the
%              class with the most votes of the pairs' models (a pair's
%              value above 0 votes for its first class), ties to the class
%              that comes first. Rows as the caller's: X's rows, or task by
%              task in the struct form (lining up with vertcat(TEST.y)).
%     SCORES   Two classes: N x 1, the decision values whose signs give
%              LABELS (the exact sums of PREDQUORVEL_MEX's third output;
%              only computed when asked for). More: with the model's
%              decisionShape 'ovr' (the default) N x k, a column per class
%              of MODEL.classes, its votes plus a confidence below 1/3 in
%              size (the pairs' values summed, c, as c / (3*(|c| + 1))),
%              scikit-learn's SVC's 'ovr' shape and Python's quorvel's;
%              with 'ovo' N x P, the decision value of every pair of
%              MODEL.pairs, positive for its first class (set
%              model.decisionShape = 'ovo' on a trained model to get
%              them).
%     ERR      the fraction of the samples with known labels that are
%              misclassified: of two classes, whose decision value has the
%              sign opposite to their label (a score of exactly 0 is never
%              an error); of more, whose predicted class is another. NaN
%              when no label is known or given.
%     TASKERR  the same per task: 1 x numel(MODEL.tasks) in the flat form,
%              1 x numel(TEST) in the struct form (NaN for a task without
%              known labels).
%     PROB     N x k, the probability of each class of MODEL.classes (in
%              that order; rows sum to 1), for a model trained with
%              'Probability', true: the sigmoid of the row's task on its
%              decision value (two classes, kept in [1e-7, 1 - 1e-7]), or
%              the pairs' sigmoids coupled (more classes). The labels stay
%              those of the votes, as LIBSVM's and SVC's, so the most
%              probable class can differ from LABELS near a boundary.
%
%   Errors: each message says what is wrong and how to mend it.
%   quorvel:badModel (MODEL is not a model of QUORVEL_TRAIN, or its parts
%   no longer fit together), quorvel:badTasks (no test data; rows of
%   another width than the model's; NaN or Inf in X; a task the model was
%   not trained on; not one task id or label per row), quorvel:badLabels
%   (a label of no class of the model, labels of another kind than the
%   classes); quorvel:badModel also when PROB is asked of a model trained
%   without 'Probability', true.
%
%   Example (X, task, sick, three as in the QUORVEL_TRAIN example):
%     [labels, scores, err, taskErr] = quorvel_predict(flat, X, task, sick);
%     labels = quorvel_predict(flat, X(1:3, :), [1; 2; 2]);   % labels unknown
%     [kinds, ovr, ~, ~, prob] = quorvel_predict(three, X, task);   % three classes, probabilities
%
%   See also QUORVEL_TRAIN, PREDQUORVEL_MEX.

  model = model_fields('quorvel_predict', model);
  [test, order, y, labelled] = test_set('quorvel_predict', model, varargin);
  if nargout >= 5 && ~model.probability
    error('quorvel:badModel', ['quorvel_predict: the model has no probabilities: train it with ' ...
           'quorvel_train(..., ''Probability'', true) to get them as the fifth output.']);
  end
  taskOf = zeros(numel(order), 1);
  first = 0;
  for t = 1:numel(test)
    taskOf(order(first + (1:size(test(t).X, 1)))) = t;
    first = first + size(test(t).X, 1);
  end
  if ~isempty(model.pairs)
    [labels, scores, err, taskErr, prob] = predict_pairs(model, test, order, y, labelled, taskOf, nargout);
    return;
  end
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
  labels = class_labels(model.classes, 1 + double(plus));
  if nargout >= 3
    % A score of exactly 0 is labelled with the first class but never
    % counted as an error; an unknown label (0 here) never counts.
    wrong = (scores > 0 & y < 0) | (scores < 0 & y > 0);
    [err, taskErr] = error_rates(wrong, y ~= 0, labelled, taskOf, numel(test));
  end
  if nargout >= 5
    p = sigmoid(scores, model.probA(1, taskOf)', model.probB(1, taskOf)');
    p = min(max(p, 1e-7), 1 - 1e-7);
    prob = [1 - p, p];
  end
end

function [labels, scores, err, taskErr, prob] = predict_pairs(model, test, order, y, labelled, taskOf, outputs)
  % One-vs-one: every pair's decision values, the votes (a value above 0
  % votes for the pair's first class), the class with the most (ties to
  % the first), the scores per pair or per class, and the probabilities
  % by pairwise coupling.
  P = size(model.pairs, 1);
  k = size(model.classes, 1);
  n = numel(order);
  unlabelled = test;
  for t = 1:numel(test)
    unlabelled(t).y = zeros(size(test(t).X, 1), 1);
  end
  values = zeros(n, P);
  for p = 1:P
    [~, ~, s] = predquorvel_mex(unlabelled, model.ktype, model.kwidth, model.mu, model.C, model.alpha{p}, ...
                                model.svTask{p}, model.bias{p}, model.svX{p}, model.svY{p}, model.nSV{p});
    values(order, p) = s;
  end
  votes = zeros(n, k);
  confidence = zeros(n, k);
  for p = 1:P
    i = model.pairs(p, 1);
    j = model.pairs(p, 2);
    firstWins = values(:, p) > 0;
    votes(:, i) = votes(:, i) + firstWins;
    votes(:, j) = votes(:, j) + ~firstWins;
    confidence(:, i) = confidence(:, i) + values(:, p);
    confidence(:, j) = confidence(:, j) - values(:, p);
  end
  [~, winner] = max(votes, [], 2);  % the first of the largest: ties to the class that comes first
  labels = class_labels(model.classes, winner);
  if strcmp(model.decisionShape, 'ovo')
    scores = values;
  else
    % scikit-learn's 'ovr' shape: the votes plus a confidence below 1/3 in
    % size, so that the largest is the predicted class save where votes tie.
    scores = votes + confidence ./ (3 * (abs(confidence) + 1));
  end
  err = NaN;
  taskErr = [];
  if outputs >= 3
    [err, taskErr] = error_rates(winner ~= y, y ~= 0, labelled, taskOf, numel(test));
  end
  prob = [];
  if outputs >= 5
    pairProbability = zeros(n, P);
    for p = 1:P
      pairProbability(:, p) = sigmoid(values(:, p), model.probA(p, taskOf)', model.probB(p, taskOf)');
    end
    prob = pairwise_coupling(model.pairs, pairProbability, k);
  end
end

function p = sigmoid(f, a, b)
  % Platt's P(first class | f) = 1 / (1 + exp(A*f + B)).
  p = 1 ./ (1 + exp(a .* f + b));
end

function [err, taskErr] = error_rates(wrong, known, labelled, taskOf, T)
  err = error_rate(wrong & known, known, labelled);
  taskErr = zeros(1, T);
  for t = 1:T
    mine = taskOf == t;
    taskErr(t) = error_rate(wrong(mine) & known(mine), known(mine), labelled);
  end
end

function rate = error_rate(wrong, known, labelled)
  if labelled
    rate = sum(wrong) / sum(known);
  else
    rate = NaN;
  end
end

function labels = class_labels(classes, which)
  % The classes' values at the class indices WHICH, as a column.
  if ischar(classes)
    labels = classes(which, :);
  else
    labels = classes(which);
    labels = labels(:);
  end
end
