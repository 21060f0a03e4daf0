function [values, keys, which] = unique_values(original, keys)
%UNIQUE_VALUES  The distinct values of ORIGINAL (KEYS as from value_keys)
%   in sorted order, in the user's kind (a column; rows of a char matrix),
%   their keys, and WHICH(i), the index of row i's value among them.
  [keys, first, which] = unique(keys);
  keys = keys(:);
  first = first(:);
  which = which(:);
  if ischar(original) && size(original, 1) == numel(which) && numel(which) > 1
    values = original(first, :);
  else
    values = reshape(original(first), [], 1);
  end
end
