function same = same_bits(actual, expected)
% SAME_BITS  True when both are double arrays of one size whose elements
% have the same bit patterns (NaN equals NaN, -0 differs from 0).
  same = isa(actual, 'double') && isa(expected, 'double') && isreal(actual) && ...
         isequal(size(actual), size(expected)) && ...
         isequal(typecast(actual(:), 'uint64'), typecast(expected(:), 'uint64'));
end
