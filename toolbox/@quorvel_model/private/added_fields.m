function [fields, names] = added_fields(fields)
%ADDED_FIELDS  The model's fields added with weights, several classes and
%   probabilities (NAMES, in their order), and FIELDS with each of them it
%   lacks given its value in a model that has none of them (a model of an
%   earlier version, saved or loaded, is a binary model without them).
  added = {'classWeight', [1; 1]; 'weighted', false; 'pairs', zeros(0, 2); 'decisionShape', 'ovr'; ...
           'probability', false; 'probA', []; 'probB', []; 'seed', 1};
  names = added(:, 1)';
  for a = 1:size(added, 1)
    if ~isfield(fields, added{a, 1})
      fields.(added{a, 1}) = added{a, 2};
    end
  end
end
