function varargout = demo_grid_heart(pngFile)
%DEMO_GRID_HEART  Choosing C, mu and the width on the heart data by CV.
%   DEMO_GRID_HEART() searches C, mu and the Gaussian width of the two-task
%   heart data (women and men, as in DEMO_HEART) with QUORVEL_GRID: 5-fold
%   cross-validation, stratified by task and label, from seed 1, on all 270
%   patients. It prints the CV error over C and mu at the best width and
%   draws the heat map; DEMO_GRID_HEART(PNGFILE) writes the map to PNGFILE
%   instead. G = DEMO_GRID_HEART(...) returns the grid.
%
%   The trainings run on the parallel package (Octave) or an open parallel
%   pool (MATLAB) where there is one, else serially; the numbers are the
%   same either way. The exact solver trains, so every host gives them.

  here = fileparts(mfilename('fullpath'));
  ensure_toolbox(here);
  data = load(fullfile(here, 'data', 'heart.txt'));
  labels = data(:, 1);
  features = data(:, 2:end);
  sex = features(:, 2);
  tasks = struct('X', {features(sex < 0, :), features(sex > 0, :)}, 'y', {labels(sex < 0), labels(sex > 0)});
  d = size(features, 2);

  g = quorvel_grid(tasks, 'C', [0.1 0.3 1 3 10 30], 'Mu', [0.1 0.3 1 3 10 Inf], ...
                   'Sigma', sqrt(d / 2) * [1 2 4], 'KFold', 5, 'Seed', 1, 'Solver', 'exact', 'Parallel', true);
  fprintf('Heart data, women and men as two tasks: %d-fold CV error (%%), C down, mu across,\n', g.KFold);
  fprintf('at the best width sigma = %.3g (of %s):\n\n', g.best.Sigma, mat2str(round(g.Sigma * 1000) / 1000));
  iSigma = find(g.Sigma == g.best.Sigma, 1);
  fprintf('%8s', 'C \ mu');
  fprintf('%8g', g.Mu);
  fprintf('\n');
  for i = 1:numel(g.C)
    fprintf('%8g', g.C(i));
    fprintf('%8.1f', 100 * g.error(i, :, iSigma));
    fprintf('\n');
  end
  fprintf('\nBest: C = %g, mu = %g, sigma = %.3g: CV error %.1f%% (women %.1f%%, men %.1f%%), %d trainings in %.1f s (%s).\n', ...
          g.best.C, g.best.Mu, g.best.Sigma, 100 * g.bestError, ...
          100 * g.taskError(find(g.error == g.bestError, 1) + [0, numel(g.error)]), ...
          numel(g.error) * g.KFold, g.seconds, g.parallel);
  fprintf('The best model, retrained on all patients, has %d support vectors.\n', g.model.nSV);
  if nargin > 0
    quorvel_plot_grid(g, pngFile);
    fprintf('Wrote %s\n', pngFile);
  else
    quorvel_plot_grid(g);
  end
  if nargout > 0
    varargout{1} = g;
  end
end

function ensure_toolbox(here)
  % This checkout's toolbox and module folders, when they are not on the
  % path yet.
  if exist('quorvel_grid', 'file') ~= 2
    addpath(fullfile(fileparts(here), 'toolbox'));
  end
  if exist('quorvel_mex', 'file') ~= 3
    addpath(fullfile(fileparts(here), 'mex'));
  end
  if exist('quorvel_mex', 'file') ~= 3
    error('demo_grid_heart: quorvel_mex not found; run make.m at the top of the repository first.');
  end
end
