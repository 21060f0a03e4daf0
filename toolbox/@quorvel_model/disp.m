function disp(model)
%DISP  A model in a few lines: tasks, classes, kernels, C and mu, support
%   vectors per task, solver and training time.
  m = struct(model);
  fprintf('  quorvel model: %d %s, %d features, classes %s (%s trained as +1)\n', m.taskCount, ...
          plural(m.taskCount, 'task'), m.dimension, listed(m.classes, 2), listed(pick(m.classes, 2), 1));
  if m.taskCount > 1
    fprintf('    tasks            %s\n', listed(m.tasks, 8));
  end
  fprintf('    shared kernel    %s\n', kernel_text(m.kernel, m.sigma));
  fprintf('    task kernel      %s\n', kernel_text(m.taskKernel, m.taskSigma));
  fprintf('    C, mu            %g, %g\n', m.C, m.mu);
  perTask = accumarray(m.svTask(:), 1, [m.taskCount 1])';
  counts = arrayfun(@(s, n) sprintf('%d of %d', s, n), perTask, m.samples, 'UniformOutput', false);
  if numel(counts) > 8
    counts = [counts(1:8), {'...'}];
  end
  fprintf('    support vectors  %d of %d samples; per task %s\n', m.nSV, sum(m.samples), strjoin(counts, ', '));
  if strcmp(m.solver, 'fast')
    solver = sprintf('fast (tolerance %g)', m.tolerance);
  else
    solver = 'exact';
  end
  fprintf('    solver           %s, trained in %s\n', solver, seconds_text(m.info.seconds));
  fprintf('  (model.alpha, model.svX, ... read the fields; struct(model) shows them all)\n');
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
