function disp(model)
%DISP  A model in a few lines: tasks, classes (and the pairs of several),
%   kernels, C and mu, weights, support vectors per task (per pair with
%   several classes), probabilities, solver and training time.
  % A model saved before several classes and probabilities lacks their
  % fields: a binary model without them.
  m = added_fields(struct(model));
  k = size(m.classes, 1);
  if k == 2
    fprintf('  quorvel model: %d %s, %d features, classes %s (%s trained as +1)\n', m.taskCount, ...
            plural(m.taskCount, 'task'), m.dimension, listed(m.classes, 2), listed(pick(m.classes, 2), 1));
  else
    fprintf('  quorvel model: %d %s, %d features, %d classes %s (one-vs-one: %d pairs)\n', m.taskCount, ...
            plural(m.taskCount, 'task'), m.dimension, k, listed(m.classes, 8), size(m.pairs, 1));
  end
  if m.taskCount > 1
    fprintf('    tasks            %s\n', listed(m.tasks, 8));
  end
  fprintf('    shared kernel    %s\n', kernel_text(m.kernel, m.sigma));
  fprintf('    task kernel      %s\n', kernel_text(m.taskKernel, m.taskSigma));
  fprintf('    C, mu            %g, %g\n', m.C, m.mu);
  weights = {};
  if m.weighted
    weights{end + 1} = 'a weight per row';
  end
  if any(m.classWeight ~= 1)
    weights{end + 1} = ['class weights ' strjoin(arrayfun(@(v) sprintf('%.4g', v), m.classWeight(:)', ...
                                                          'UniformOutput', false), ', ')];
  end
  if ~isempty(weights)
    fprintf('    weights          %s\n', strjoin(weights, '; '));
  end
  if k == 2
    perTask = accumarray(m.svTask(:), 1, [m.taskCount 1])';
    counts = arrayfun(@(s, n) sprintf('%d of %d', s, n), perTask, m.samples, 'UniformOutput', false);
    if numel(counts) > 8
      counts = [counts(1:8), {'...'}];
    end
    fprintf('    support vectors  %d of %d samples; per task %s\n', m.nSV, sum(m.samples), strjoin(counts, ', '));
  else
    counts = arrayfun(@(p) sprintf('%s v %s: %d', listed(pick(m.classes, m.pairs(p, 1)), 1), ...
                                   listed(pick(m.classes, m.pairs(p, 2)), 1), m.nSV{p}), ...
                      1:size(m.pairs, 1), 'UniformOutput', false);
    if numel(counts) > 6
      counts = [counts(1:6), {'...'}];
    end
    fprintf('    support vectors  %d over the pairs; per pair %s\n', sum([m.nSV{:}]), strjoin(counts, ', '));
    fprintf('    scores           %s\n', shape_text(m.decisionShape));
  end
  if m.probability
    fprintf('    probabilities    Platt''s sigmoids from a 5-fold cross-validation (seed %d)\n', m.seed);
  end
  if strcmp(m.solver, 'fast')
    solver = sprintf('fast (tolerance %g)', m.tolerance);
  else
    solver = 'exact';
  end
  fprintf('    solver           %s, trained in %s\n', solver, seconds_text(m.info.seconds));
  fprintf('  (model.alpha, model.svX, ... read the fields; struct(model) shows them all)\n');
end

function text = shape_text(shape)
  if strcmp(shape, 'ovo')
    text = 'one per pair (''ovo'')';
  else
    text = 'one per class (''ovr'')';
  end
end

function text = kernel_text(kernel, sigma)
  if strcmp(kernel, 'gaussian')
    text = sprintf('gaussian, sigma %.4g (gamma %.4g)', sigma, 1 / (2 * sigma^2));
  else
    text = kernel;
  end
end

function value = pick(values, i)
  if ischar(values)
    value = values(i, :);
  else
    value = values(i);
  end
end

function text = listed(values, most)
  count = size(values, 1);
  text = value_list(values(1:min(count, most), :));
  if count > most
    text = sprintf('%s, ... (%d in all)', text, count);
  end
end

function text = value_list(values)
  if iscell(values) || ischar(values) || isa(values, 'string') || isa(values, 'categorical')
    values = cellstr(values);
    parts = cellfun(@(v) ['''' v ''''], values(:)', 'UniformOutput', false);
  elseif islogical(values)
    names = {'false', 'true'};
    parts = names(double(values(:)') + 1);
  else
    parts = arrayfun(@(v) sprintf('%g', v), double(values(:)'), 'UniformOutput', false);
  end
  text = strjoin(parts, ', ');
end

function text = plural(n, word)
  if n == 1
    text = word;
  else
    text = [word 's'];
  end
end

function text = seconds_text(s)
  if s < 1
    text = sprintf('%.3g s', s);
  else
    text = sprintf('%.1f s', s);
  end
end
