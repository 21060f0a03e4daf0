function folds = stratified_folds(tasks, k, seed)
%STRATIFIED_FOLDS  Fold numbers 1..K for every sample, stratified by task
%   and label, reproducible from SEED alone.
%   FOLDS{t}(i) is the fold of row i of tasks(t). Within each task, the rows
%   of each label (-1 and +1, or the class indices of several classes, in
%   ascending order) are shuffled by lcg_uniform and dealt to the folds in
%   turn, the turn running on from one group to the next, so that every
%   fold gets its share of every task and every label and the folds differ
%   in size by at most one.
  state = mod(seed, 2147483646) + 1;
  next = 0;
  folds = cell(1, numel(tasks));
  labels = unique(vertcat(tasks.y, zeros(0, 1)))';
  for t = 1:numel(tasks)
    y = tasks(t).y(:);
    folds{t} = zeros(numel(y), 1);
    for label = labels
      rows = find(y == label);
      [u, state] = lcg_uniform(numel(rows), state);
      [~, order] = sort(u);
      folds{t}(rows(order)) = mod(next + (0:numel(rows) - 1)', k) + 1;
      next = next + numel(rows);
    end
  end
end
