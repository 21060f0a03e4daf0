function [rowWeights, classWeight] = sample_weights(caller, weights, classWeight, tasks, data)
%SAMPLE_WEIGHTS  The weight of every training row from the options
%   'Weights' (one per row, in the caller's row order: the rows of X in the
%   flat form, vertcat(tasks.X) in the struct form) and 'ClassWeight' (one
%   per class of DATA.classes, or 'balanced': n / (k * n_class) with the
%   counts over every task, as scikit-learn's). ROWWEIGHTS is N x 1 in the
%   modules' order (task 1's rows, then task 2's, ...), the product of the
%   two, or [] when neither is given; CLASSWEIGHT is k x 1 (ones when not
%   given). Every mistake is refused in the user's terms.
  k = size(data.classes, 1);
  index = cell(numel(tasks), 1);
  for t = 1:numel(tasks)
    index{t} = class_index(tasks(t).y, k);
  end
  index = vertcat(index{:}, zeros(0, 1));
  n = numel(index);
  classWeight = class_weights(caller, classWeight, data.classes, index);
  rowWeights = [];
  if ~isempty(weights)
    inTaskOrder = vertcat(data.rows{:}, zeros(0, 1));
    rowWeights = checked_weights(caller, weights, n, ~data.flat);
    rowWeights = rowWeights(inTaskOrder);
  end
  if any(classWeight ~= 1)
    if isempty(rowWeights)
      rowWeights = ones(n, 1);
    end
    rowWeights = rowWeights .* classWeight(index);
  end
end

function index = class_index(y, k)
  % 1..k: -1/+1 labels of two classes, else the class index itself.
  y = y(:);
  if k == 2
    index = (y + 3) / 2;
  else
    index = y;
  end
end

function w = checked_weights(caller, weights, n, structForm)
  if structForm
    order = 'one per sample, task by task (tasks(1)''s rows, then tasks(2)''s, ...)';
  else
    order = 'one per row of X, in the order of its rows';
  end
  if ~(isnumeric(weights) || islogical(weights)) || ~isreal(weights) || ~isvector(weights)
    error('quorvel:badOption', '%s: option ''Weights'' must be a vector of numbers, %s.', caller, order);
  end
  if numel(weights) ~= n
    error('quorvel:badOption', '%s: option ''Weights'' holds %d weights for %d training rows: give %s.', ...
          caller, numel(weights), n, order);
  end
  w = double(full(weights(:)));
  bad = find(~(isfinite(w) & w > 0), 1);
  if ~isempty(bad)
    if w(bad) == 0
      fix = 'to give a row no weight, leave it out of the training';
    else
      fix = 'give every row a finite weight above 0';
    end
    error('quorvel:badOption', '%s: option ''Weights'' must hold finite numbers above 0, but Weights(%d) is %g: %s.', ...
          caller, bad, w(bad), fix);
  end
end

function v = class_weights(caller, given, classes, index)
  k = size(classes, 1);
  if isempty(given)
    v = ones(k, 1);
    return;
  end
  if ischar(given) && size(given, 1) == 1 && strcmpi(given, 'balanced')
    counts = accumarray(index, 1, [k 1]);
    v = numel(index) ./ (k * counts);
    return;
  end
  if ~(isnumeric(given) && isreal(given) && isvector(given))
    error('quorvel:badOption', ['%s: option ''ClassWeight'' must be ''balanced'' or a vector of one weight per ' ...
           'class (classes %s, in that order).'], caller, value_text(classes));
  end
  if numel(given) ~= k
    error('quorvel:badOption', ['%s: option ''ClassWeight'' holds %d weights for %d classes: give one per class, ' ...
           'in the sorted order of the classes (%s), or ''balanced''.'], caller, numel(given), k, value_text(classes));
  end
  v = double(given(:));
  bad = find(~(isfinite(v) & v > 0), 1);
  if ~isempty(bad)
    error('quorvel:badOption', ['%s: option ''ClassWeight'' must hold finite numbers above 0, but the weight of ' ...
           'class %s is %g: give every class a weight above 0 (leave a class out of the labels to drop it).'], ...
          caller, value_text(pick(classes, bad)), v(bad));
  end
end

function value = pick(values, i)
  if ischar(values)
    value = values(i, :);
  else
    value = values(i);
  end
end
