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
  [~, added] = added_fields(struct());
  if nargin == 0
    fields = cell2struct(cell(numel(names) + numel(added), 1), [names, added], 1);
  elseif isa(fields, 'quorvel_model')
    model = fields;
    return;
  end
  given = fieldnames(fields);
  if ~isstruct(fields) || ~isscalar(fields) || ~all(ismember(names, given)) || ...
     ~all(ismember(given, [names, added]))
    error('quorvel:badModel', 'quorvel_model: the fields must be those of quorvel_train''s model (%s).', ...
          strjoin([names, added], ', '));
  end
  fields = added_fields(fields);
  model = class(orderfields(fields, [names, added]), 'quorvel_model');
end
