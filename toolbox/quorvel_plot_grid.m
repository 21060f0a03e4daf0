function fig = quorvel_plot_grid(g, pngFile)
%QUORVEL_PLOT_GRID  Heat map of a grid search's CV error over C and mu.
%   QUORVEL_PLOT_GRID(G) draws G.error of QUORVEL_GRID as a heat map, C
%   down and mu across, each cell labelled with its error in percent and
%   the best cell framed. When the grid also searched Sigma or TaskSigma,
%   the map shows the slice at the best widths (named in the title).
%   QUORVEL_PLOT_GRID(G, PNGFILE) draws the figure hidden and writes it to
%   PNGFILE (in Octave without a display it draws with gnuplot).
%   FIG = QUORVEL_PLOT_GRID(...) returns the figure handle (when drawn on
%   screen).
%
%   Errors: quorvel:badGrid when G is not a result of QUORVEL_GRID.
%
%   See also QUORVEL_GRID.

  needed = {'error', 'C', 'Mu', 'Sigma', 'TaskSigma', 'best', 'bestError', 'KFold'};
  if ~isstruct(g) || ~isscalar(g) || ~all(isfield(g, needed))
    error('quorvel:badGrid', 'quorvel_plot_grid: the input must be a result of quorvel_grid (fields %s).', ...
          strjoin(needed, ', '));
  end
  toFile = nargin > 1;
  [errors, widths] = best_slice(g);
  [bestRow, bestCol] = find(errors == g.bestError, 1);
  if toFile
    use_printable_toolkit();
  end
  handle = figure('visible', on_off(~toFile), 'position', [0 0 160 + 90 * numel(g.Mu), 140 + 60 * numel(g.C)], ...
                  'color', 'w');
  imagesc(100 * errors);
  colormap(flipud(hot(64)) * 0.85 + 0.15);
  bar = colorbar();
  ylabel(bar, 'CV error (%)');
  hold on;
  for i = 1:numel(g.C)
    for j = 1:numel(g.Mu)
      text(j, i, sprintf('%.1f', 100 * errors(i, j)), 'horizontalalignment', 'center', 'fontsize', 11);
    end
  end
  plot([bestCol - 0.5, bestCol + 0.5, bestCol + 0.5, bestCol - 0.5, bestCol - 0.5], ...
       [bestRow - 0.5, bestRow - 0.5, bestRow + 0.5, bestRow + 0.5, bestRow - 0.5], '-', ...
       'color', [0 0.3 0.9], 'linewidth', 3);
  hold off;
  set(gca, 'xtick', 1:numel(g.Mu), 'xticklabel', value_labels(g.Mu), ...
           'ytick', 1:numel(g.C), 'yticklabel', value_labels(g.C), 'fontsize', 11);
  xlabel('mu');
  ylabel('C');
  title(sprintf('%d-fold CV error%s; best C = %g, mu = %g: %.1f%%', g.KFold, widths, g.best.C, g.best.Mu, ...
                100 * g.bestError), 'fontsize', 11);
  if toFile
    print(handle, '-dpng', '-r100', pngFile);
    close(handle);
  elseif nargout > 0
    fig = handle;
  end
end

function [errors, widths] = best_slice(g)
  % The C x mu errors at the best widths, and the widths for the title.
  iSigma = find(g.Sigma == g.best.Sigma, 1);
  if isempty(g.TaskSigma)
    iTask = 1;
  else
    iTask = find(g.TaskSigma == g.best.TaskSigma, 1);
  end
  errors = g.error(:, :, iSigma, iTask);
  errors = reshape(errors, numel(g.C), numel(g.Mu));
  widths = '';
  if numel(g.Sigma) > 1 || numel(g.TaskSigma) > 1
    widths = sprintf(' at sigma %.3g, task sigma %.3g', g.best.Sigma, g.best.TaskSigma);
  end
end

function labels = value_labels(values)
  labels = arrayfun(@(v) sprintf('%g', v), values, 'UniformOutput', false);
end

function use_printable_toolkit()
  % Octave's qt toolkit prints hidden figures; without it (octave-cli, no
  % display) gnuplot does. MATLAB prints with its own.
  if exist('OCTAVE_VERSION', 'builtin') && ~strcmp(graphics_toolkit(), 'qt') ...
     && any(strcmp(available_graphics_toolkits(), 'gnuplot'))
    warning('off', 'Octave:gnuplot-graphics');
    graphics_toolkit('gnuplot');
  end
end

function s = on_off(flag)
  if flag
    s = 'on';
  else
    s = 'off';
  end
end
