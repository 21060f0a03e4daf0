function model = quorvel_model(fields)
%QUORVEL_MODEL  The model of QUORVEL_TRAIN: a struct under a class of its
%   own, so that typing its name shows a summary, not every support
%   vector. Its fields read as a struct's (model.alpha, model.info.seconds);
%   struct(model) gives the plain struct; SAVE and LOAD keep it in MATLAB
%   and Octave. QUORVEL_MODEL(FIELDS) wraps a struct with the fields of
%   QUORVEL_TRAIN's model; QUORVEL_MODEL() is an empty model (for LOAD).
%
%   See also QUORVEL_TRAIN, QUORVEL_PREDICT.
  names = {'kernel', 'sigma', 'gamma', 'taskKernel', 'taskSigma', 'taskGamma', 'mu', 'C', 'solver', ...
           'tolerance', 'threads', 'ktype', 'kwidth', 'alpha', 'svTask', 'bias', 'svX', 'svY', 'nSV', ...
           'taskCount', 'dimension', 'classes', 'tasks', 'samples', 'info'};
  if nargin == 0
    fields = cell2struct(cell(numel(names), 1), names, 1);
  elseif isa(fields, 'quorvel_model')
    model = fields;
    return;
  end
  given = fieldnames(fields);
  if ~isstruct(fields) || ~isscalar(fields) || numel(given) ~= numel(names) || ~all(ismember(names, given))
    error('quorvel:badModel', 'quorvel_model: the fields must be those of quorvel_train''s model (%s).', ...
          strjoin(names, ', '));
  end
  model = class(orderfields(fields, names), 'quorvel_model');
end
