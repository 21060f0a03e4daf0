function m = model_fields(caller, model)
%MODEL_FIELDS  The fields of a model of quorvel_train as a struct: a
%   quorvel_model, or a struct as saved by earlier versions of the toolbox
%   (no classes, tasks or samples: labels -1/+1, tasks 1..T; no pairs or
%   probabilities: a binary model without them). Refuses anything else,
%   and a model whose parts do not fit together (a damaged or hand-edited
%   one), before the module would.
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
  defaults = {'classes', [-1; 1]; 'tasks', (1:m.taskCount)'; 'pairs', zeros(0, 2); 'decisionShape', 'ovr'; ...
              'probability', false; 'probA', []; 'probB', []};
  for d = 1:size(defaults, 1)
    if ~isfield(m, defaults{d, 1})
      m.(defaults{d, 1}) = defaults{d, 2};
    end
  end
  k = size(m.classes, 1);
  P = size(m.pairs, 1);
  scalars = {'ktype', 'kwidth', 'mu', 'C', 'taskCount', 'dimension'};
  fits = all(cellfun(@(f) isnumeric(m.(f)) && isreal(m.(f)), scalars)) && isscalar(m.taskCount) && ...
         size(m.tasks, 1) == m.taskCount && ...
         numel(m.ktype) == 2 && all(ismember(m.ktype, [0 1])) && numel(m.kwidth) == 2 && ...
         all(m.kwidth > 0 & isfinite(m.kwidth)) && isscalar(m.mu) && m.mu > 0 && k >= 2 && ...
         ((k == 2 && P == 0) || (k > 2 && isequal(size(m.pairs), [k * (k - 1) / 2, 2]))) && ...
         any(strcmp(m.decisionShape, {'ovr', 'ovo'}));
  if fits && P == 0
    fits = parts_fit(m, m.alpha, m.svTask, m.bias, m.svX, m.svY, m.nSV);
  elseif fits
    parts = {m.alpha, m.svTask, m.bias, m.svX, m.svY, m.nSV};
    fits = all(cellfun(@(c) iscell(c) && numel(c) == P, parts));
    for p = 1:P * fits
      fits = fits && parts_fit(m, m.alpha{p}, m.svTask{p}, m.bias{p}, m.svX{p}, m.svY{p}, m.nSV{p});
    end
  end
  if fits && m.probability
    fits = isequal(size(m.probA), [max(P, 1), m.taskCount]) && isequal(size(m.probB), size(m.probA)) && ...
           all(isfinite([m.probA(:); m.probB(:)]));
  end
  if ~fits
    error('quorvel:badModel', ['%s: the model''s parts do not fit together (support vectors, biases, tasks, ' ...
           'classes, pairs, sigmoids): it was changed after training; train it again.'], caller);
  end
end

function fits = parts_fit(m, alpha, svTask, bias, svX, svY, nSV)
  % One binary model's six parts against each other and the model's shape.
  numbers = cellfun(@(v) isnumeric(v) && isreal(v), {alpha, svTask, bias, svX, svY, nSV, m.dimension});
  fits = all(numbers) && isscalar(nSV) && nSV >= 0 && nSV == floor(nSV) && ...
         numel(alpha) == nSV && numel(svTask) == nSV && numel(svY) == nSV && size(svX, 1) == nSV && ...
         (nSV == 0 || size(svX, 2) == m.dimension) && numel(bias) == m.taskCount && ...
         all(ismember(svTask(:), 1:m.taskCount));
end
