function m = model_fields(caller, model)
%MODEL_FIELDS  The fields of a model of quorvel_train as a struct: a
%   quorvel_model, or a struct as saved by earlier versions of the toolbox
%   (no classes, tasks or samples: labels -1/+1, tasks 1..T). Refuses
%   anything else, and a model whose parts do not fit together (a damaged
%   or hand-edited one), before the module would.
  if isa(model, 'quorvel_model')
    m = struct(model);
  else
    m = model;
  end
  needed = {'ktype', 'kwidth', 'mu', 'C', 'alpha', 'svTask', 'bias', 'svX', 'svY', 'nSV', 'taskCount', 'dimension'};
  if ~isstruct(m) || ~isscalar(m) || ~all(isfield(m, needed))
    error('quorvel:badModel', '%s: the model must come from quorvel_train (a struct with fields %s).', ...
          caller, strjoin(needed, ', '));
  end
  if ~isfield(m, 'classes')
    m.classes = [-1; 1];
  end
  if ~isfield(m, 'tasks')
    m.tasks = (1:m.taskCount)';
  end
  numbers = cellfun(@(f) isnumeric(m.(f)) && isreal(m.(f)), needed);
  nSV = m.nSV;
  fits = all(numbers) && isscalar(nSV) && nSV >= 0 && nSV == floor(nSV) && ...
         numel(m.alpha) == nSV && numel(m.svTask) == nSV && numel(m.svY) == nSV && size(m.svX, 1) == nSV && ...
         (nSV == 0 || size(m.svX, 2) == m.dimension) && numel(m.bias) == m.taskCount && ...
         all(ismember(m.svTask(:), 1:m.taskCount)) && numel(m.ktype) == 2 && all(ismember(m.ktype, [0 1])) && ...
         numel(m.kwidth) == 2 && all(m.kwidth > 0 & isfinite(m.kwidth)) && isscalar(m.mu) && m.mu > 0 && ...
         size(m.classes, 1) == 2 && size(m.tasks, 1) == m.taskCount;
  if ~fits
    error('quorvel:badModel', ['%s: the model''s parts do not fit together (support vectors, biases, tasks, ' ...
           'classes): it was changed after training; train it again.'], caller);
  end
end
