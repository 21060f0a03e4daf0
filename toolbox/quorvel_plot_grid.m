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
  titleText = sprintf('%d-fold CV error%s; best C = %g, mu = %g: %.1f%%', g.KFold, widths, g.best.C, ...
                      g.best.Mu, 100 * g.bestError);
  % Pixel sizes: cells of at least 90 x 60, margins that hold the tick
  % labels, the axis labels, the title (about 7 pixels a character at 11
  % points) and the colour bar, whatever the grid's shape.
  margin = struct('left', 80, 'right', 130, 'bottom', 60, 'top', 50);
  cells = [90 * numel(g.Mu), 60 * numel(g.C)];
  width = max(margin.left + cells(1) + margin.right, 7 * numel(titleText) + 40);
  height = margin.bottom + max(cells(2), 180) + margin.top;
  handle = figure('visible', on_off(~toFile), 'position', [0 0 width height], 'color', 'w');
  percent = 100 * errors;
  imagesc(percent);
  map = flipud(hot(64)) * 0.85 + 0.15;
  colormap(map);
  bar = colorbar();
  ylabel(bar, 'CV error (%)');
  plotWidth = width - margin.left - margin.right;
  plotHeight = height - margin.bottom - margin.top;
  set(gca, 'position', [margin.left / width, margin.bottom / height, plotWidth / width, plotHeight / height]);
  set(bar, 'position', [(margin.left + plotWidth + 20) / width, margin.bottom / height, 18 / width, ...
                        plotHeight / height]);
  hold on;
  limits = [min(percent(:)), max(percent(:))];
  for i = 1:numel(g.C)
    for j = 1:numel(g.Mu)
      text(j, i, sprintf('%.1f', percent(i, j)), 'horizontalalignment', 'center', 'fontsize', 11, ...
           'color', text_color(map, percent(i, j), limits));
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
  title(titleText, 'fontsize', 11);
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

function color = text_color(map, value, limits)
  % Black on light cells, white on dark ones (by the cell colour's
  % luminance), so that every number stays readable.
  if limits(2) > limits(1)
    k = 1 + round((value - limits(1)) / (limits(2) - limits(1)) * (size(map, 1) - 1));
  else
    k = 1;
  end
  if map(k, :) * [0.299; 0.587; 0.114] < 0.5
    color = [1 1 1];
  else
    color = [0 0 0];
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
