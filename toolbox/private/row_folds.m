function rowFold = row_folds(folds, data)
%ROW_FOLDS  The fold of each of the caller's rows (N x 1): FOLDS{t}(i) is
%   the fold of sample i of task t, DATA.rows{t}(i) its row of X (of
%   vertcat(tasks.X) in the struct form), as training_set gives them.
  rowFold = zeros(sum(data.samples), 1);
  for t = 1:numel(folds)
    rowFold(data.rows{t}) = folds{t};
  end
end
