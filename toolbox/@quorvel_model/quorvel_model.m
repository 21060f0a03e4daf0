function model = quorvel_model(fields)
%QUORVEL_MODEL  The model of QUORVEL_TRAIN: a struct under a class of its
%   own, so that typing its name shows a summary, not every support
%   vector. Its fields read as a struct's (model.alpha, model.info.seconds);
%   struct(model) gives the plain struct; SAVE and LOAD keep it in MATLAB
%   and Octave. QUORVEL_MODEL(FIELDS) wraps a struct with the fields of
%   QUORVEL_TRAIN's model (a model of an earlier version, without the
%   fields of weights, classes and probabilities, gets those of a binary
%   model without them); QUORVEL_MODEL() is an empty model (for LOAD).
%
%   See also QUORVEL_TRAIN, QUORVEL_PREDICT.
  names = {'kernel', 'sigma', 'gamma', 'taskKernel', 'taskSigma', 'taskGamma', 'mu', 'C', 'solver', ...
           'tolerance', 'threads', 'ktype', 'kwidth', 'alpha', 'svTask', 'bias', 'svX', 'svY', 'nSV', ...
           'taskCount', 'dimension', 'classes', 'tasks', 'samples', 'info'};
  % The fields added with weights, several classes and probabilities, and
  % their values in a model that has none of them.
  added = {'classWeight', [1; 1]; 'weighted', false; 'pairs', zeros(0, 2); 'decisionShape', 'ovr'; ...
           'probability', false; 'probA', []; 'probB', []; 'seed', 1};
  if nargin == 0
    fields = cell2struct(cell(numel(names) + size(added, 1), 1), [names, added(:, 1)'], 1);
  elseif isa(fields, 'quorvel_model')
    model = fields;
    return;
  end
  given = fieldnames(fields);
  if ~isstruct(fields) || ~isscalar(fields) || ~all(ismember(names, given)) || ...
     ~all(ismember(given, [names, added(:, 1)']))
    error('quorvel:badModel', 'quorvel_model: the fields must be those of quorvel_train''s model (%s).', ...
          strjoin([names, added(:, 1)'], ', '));
  end
  for a = 1:size(added, 1)
    if ~isfield(fields, added{a, 1})
      fields.(added{a, 1}) = added{a, 2};
    end
  end
  model = class(orderfields(fields, [names, added(:, 1)']), 'quorvel_model');
end
