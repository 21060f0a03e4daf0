function values = label_rows(y, rows, count)
%LABEL_ROWS  The labels (or task ids) Y gives the rows ROWS of X (COUNT
%   rows in all), as a column: the rows of a char matrix of one label per
%   row, else the elements of any other array.
  if ischar(y) && size(y, 1) == count && count > 1
    values = y(rows, :);
  else
    values = reshape(y(rows), [], 1);
  end
end
