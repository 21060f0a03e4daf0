function s = summarize_folds(errors, tested)
%SUMMARIZE_FOLDS  Error rates from the K x T test error counts and test
%   sample counts of a cross-validation: overall, per task, per fold.
  s.error = sum(errors(:)) / sum(tested(:));
  s.taskError = sum(errors, 1) ./ sum(tested, 1);
  s.foldError = (sum(errors, 2) ./ sum(tested, 2))';
  s.errors = errors;
  s.tested = tested;
end
