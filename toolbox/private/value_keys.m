function [keys, isText, problem] = value_keys(values, rows)
%VALUE_KEYS  Labels or task ids as the toolbox compares them: a double
%   column (NaN where missing) for numeric and logical values, a cell
%   column of character rows ('' where missing) for text: char, cell
%   arrays of strings and, in MATLAB, string and categorical. ROWS is the
%   number of samples the values belong to: a char array with ROWS rows
%   holds one value per row, a char row of ROWS characters one character
%   per sample. PROBLEM is '' or what the values must be.
  keys = [];
  isText = false;
  problem = '';
  if isnumeric(values) || islogical(values)
    if ~isreal(values)
      problem = 'real numbers (these are complex)';
      return;
    end
    keys = double(full(values(:)));
  elseif ischar(values)
    isText = true;
    if size(values, 1) == rows && ndims(values) == 2
      keys = cellstr(values);
    elseif size(values, 1) == 1 || isempty(values)
      keys = cellstr(values(:));
      keys(strcmp(keys, ' ')) = {''};
    else
      keys = cellstr(values);
    end
  elseif iscell(values)
    isText = true;
    if ~all(cellfun(@(v) ischar(v) && size(v, 1) <= 1, values(:)))
      problem = 'numbers, logicals or text: a cell array must hold one character row per sample';
      return;
    end
    keys = values(:);
    keys(cellfun(@isempty, keys)) = {''};
  elseif isa(values, 'categorical') || isa(values, 'string')
    isText = true;
    missing = ismissing(values(:));
    keys = cellstr(values(:));
    keys(missing) = {''};
  else
    problem = sprintf('numbers, logicals or text (these are of class %s)', class(values));
  end
end
