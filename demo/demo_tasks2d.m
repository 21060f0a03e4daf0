function demo_tasks2d(pngFile)
%DEMO_TASKS2D  Three related 2-D tasks: decision regions and support vectors.
%   DEMO_TASKS2D() trains one multi-task model on three generated tasks and
%   draws one panel per task: the region the model labels +1 (orange) and
%   -1 (blue), the decision boundary f = 0 (solid) and the margins f = +-1
%   (dashed), the training samples (+ for label +1, o for -1) and, circled,
%   the task's support vectors. It also prints the test error of each task
%   for the multi-task model, one model per task and one pooled model.
%   DEMO_TASKS2D(PNGFILE) writes the figure to PNGFILE as well (in Octave
%   without a display it draws with gnuplot).
%
%   The tasks share one concept: label +1 inside a disc of radius 1.5. Each
%   task moves the disc's centre a little, and 5% of the training labels are
%   flipped. Every task has only 30 training samples, so each task alone
%   sees its disc roughly; the shared kernel lets the tasks pool what they
%   have in common while the task kernel (weight 1/mu) fits each task's own
%   shift. The data come from a fixed linear congruential generator, so
%   MATLAB and Octave see the same samples.
%
%   The margins come from the prediction module itself: shifting a task's
%   bias by -1 (+1) labels +1 exactly where f > 1 (f > -1).

  here = fileparts(mfilename('fullpath'));
  ensure_modules(here);

  centres = [-0.6 -0.3; 0 0.4; 0.6 -0.3];
  T = size(centres, 1);
  seed = 20240611;
  for t = 1:T
    [train(t), seed] = make_task(centres(t, :), 30, 0.05, seed);  %#ok<AGROW>
    [test(t), seed] = make_task(centres(t, :), 1000, 0, seed);    %#ok<AGROW>
  end

  ktype = [1 1];       % Gaussian shared and task kernels
  kwidth = [1.0 1.0];  % sigma of each
  mu = 1;
  C = 10;
  setup = {ktype, kwidth, mu, C};
  [alpha, svTask, bias, svX, svY, nSV] = quorvel_mex(train, setup{:});
  model = {alpha, svTask, bias, svX, svY, nSV};

  fprintf('Three 2-D tasks, 30 training and 1000 test samples each; Gaussian kernels,\n');
  fprintf('sigma = %g (shared) and %g (task), mu = %g, C = %g.\n', kwidth(1), kwidth(2), mu, C);
  print_errors(train, test, setup, model);

  % Decision regions on a grid, all three tasks in one prediction call.
  g = linspace(-2.5, 2.5, 201);
  [gx, gy] = meshgrid(g, g);
  gridTasks = repmat(struct('X', [gx(:) gy(:)], 'y', zeros(numel(gx), 1)), 1, T);
  f0 = grid_labels(gridTasks, setup, model, 0);
  fUp = grid_labels(gridTasks, setup, model, -1);   % +1 where f > 1
  fDown = grid_labels(gridTasks, setup, model, 1);  % +1 where f > -1

  use_printable_toolkit();
  testPred = predquorvel_mex(test, setup{:}, model{:});
  testErrors = per_task_errors(testPred(:, 1), testPred(:, 2), test);
  fig = figure('visible', 'off', 'position', [0 0 1500 450], 'color', 'w');
  colormap([0.80 0.87 1.00; 1.00 0.87 0.72]);
  for t = 1:T
    % Panels placed by hand: subplot leaves wide margins at this size.
    axes('position', [0.04 + (t - 1) * 0.27, 0.12, 0.24, 0.8]);
    rows = (t - 1) * numel(gx) + (1:numel(gx));
    imagesc(g, g, reshape(f0(rows), size(gx)), [-1 1]);
    set(gca, 'ydir', 'normal', 'fontsize', 11);
    hold on;
    contour(g, g, reshape(f0(rows), size(gx)), [0 0], 'k-', 'linewidth', 2);
    contour(g, g, reshape(fUp(rows), size(gx)), [0 0], 'k--', 'linewidth', 1);
    contour(g, g, reshape(fDown(rows), size(gx)), [0 0], 'k--', 'linewidth', 1);
    draw_disc(centres(t, :), 1.5);
    X = train(t).X;
    y = train(t).y;
    plot(X(y > 0, 1), X(y > 0, 2), '+', 'color', [0.75 0.25 0], 'markersize', 9, 'linewidth', 2);
    plot(X(y < 0, 1), X(y < 0, 2), 'o', 'color', [0 0.25 0.75], 'markersize', 7, 'linewidth', 2);
    mine = svTask == t;
    plot(svX(mine, 1), svX(mine, 2), 'ko', 'markersize', 15, 'linewidth', 1);
    hold off;
    axis equal;
    axis([-2.5 2.5 -2.5 2.5]);
    title(sprintf('task %d: %d support vectors, test error %.1f%%', t, sum(mine), ...
                  100 * testErrors(t) / numel(test(t).y)), 'fontsize', 12);
    xlabel('x_1');
    if t == 1
      ylabel('x_2');
    end
  end
  draw_key([0.83 0.12 0.16 0.8], {'one multi-task model:', sprintf('Gaussian kernels, sigma %g', kwidth(1)), sprintf('mu = %g, C = %g', mu, C)});
  if nargin > 0
    print(fig, '-dpng', '-r100', pngFile);
    fprintf('Wrote %s\n', pngFile);
  end
  close(fig);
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

function labels = grid_labels(gridTasks, setup, model, biasShift)
  % Labels of the grid points under the model with every task bias shifted.
  shifted = model;
  shifted{3} = model{3} + biasShift;
  pred = predquorvel_mex(gridTasks, setup{:}, shifted{:});
  labels = pred(:, 1);
end

function print_errors(train, test, setup, model)
  T = numel(train);
  pred = predquorvel_mex(test, setup{:}, model{:});
  multi = per_task_errors(pred(:, 1), pred(:, 2), test);
  single = zeros(1, T);
  for t = 1:T
    [a, s, b, x, y, n] = quorvel_mex(train(t), setup{:});
    p = predquorvel_mex(test(t), setup{:}, a, s, b, x, y, n);
    single(t) = sum(p(:, 1) ~= test(t).y);
  end
  one = struct('X', vertcat(train.X), 'y', vertcat(train.y));
  [a, s, b, x, y, n] = quorvel_mex(one, setup{:});
  oneTest = struct('X', vertcat(test.X), 'y', vertcat(test.y));
  p = predquorvel_mex(oneTest, setup{:}, a, s, b, x, y, n);
  pooled = per_task_errors(p(:, 1), pred(:, 2), test);  % same row order as pred
  fprintf('Test errors of 1000 per task:\n');
  fprintf('%-14s %8s %8s %8s\n', 'model', 'task 1', 'task 2', 'task 3');
  fprintf('%-14s %8d %8d %8d\n', 'multi-task', multi);
  fprintf('%-14s %8d %8d %8d\n', 'one per task', single);
  fprintf('%-14s %8d %8d %8d\n', 'one pooled', pooled);
end

function errors = per_task_errors(labels, tasks, test)
  errors = zeros(1, numel(test));
  for t = 1:numel(test)
    errors(t) = sum(labels(tasks == t) ~= test(t).y);
  end
end

function [task, seed] = make_task(centre, n, flipRate, seed)
  % n points uniform on [-2.5, 2.5]^2, +1 inside the disc of radius 1.5 around
  % centre; a fraction flipRate of the labels flipped.
  [u, seed] = lcg(2 * n, seed);
  X = 5 * reshape(u, n, 2) - 2.5;
  r2 = (X(:, 1) - centre(1)).^2 + (X(:, 2) - centre(2)).^2;
  y = 2 * (r2 < 1.5^2) - 1;
  [u, seed] = lcg(n, seed);
  flip = u < flipRate;
  y(flip) = -y(flip);
  task = struct('X', X, 'y', y);
end

function [u, seed] = lcg(n, seed)
  % Park and Miller's minimal standard generator: every product is below
  % 2^53, so doubles hold it exactly and MATLAB and Octave agree.
  m = 2147483647;
  u = zeros(n, 1);
  for i = 1:n
    seed = mod(16807 * seed, m);
    u(i) = seed / m;
  end
end

function draw_key(position, caption)
  % The legend, on an axes of its own so that no panel shrinks for it.
  axes('position', position);
  hold on;
  entries = {'f = 0 (boundary)', 'f = \pm1 (margins)', 'true disc', 'label +1', 'label -1', ...
             'support vector', 'f > 0: predicts +1', 'f < 0: predicts -1'};
  plot([0.05 0.25], [8 8], 'k-', 'linewidth', 2);
  plot([0.05 0.25], [7 7], 'k--', 'linewidth', 1);
  plot([0.05 0.25], [6 6], '-', 'color', [0 0.55 0.2], 'linewidth', 2);
  plot(0.15, 5, '+', 'color', [0.75 0.25 0], 'markersize', 9, 'linewidth', 2);
  plot(0.15, 4, 'o', 'color', [0 0.25 0.75], 'markersize', 7, 'linewidth', 2);
  plot(0.15, 3, 'ko', 'markersize', 15, 'linewidth', 1);
  patch([0.05 0.25 0.25 0.05], [1.7 1.7 2.3 2.3], [1.00 0.87 0.72]);
  patch([0.05 0.25 0.25 0.05], [0.7 0.7 1.3 1.3], [0.80 0.87 1.00]);
  for k = 1:numel(entries)
    text(0.32, 9 - k, entries{k}, 'fontsize', 11);
  end
  for k = 1:numel(caption)  % one text per line: gnuplot misplaces multi-line texts
    text(0.05, 11.2 - 0.6 * k, caption{k}, 'fontsize', 11);
  end
  hold off;
  axis([0 1 0.5 11]);
  axis off;
end

function h = draw_disc(centre, radius)
  % The disc of the generating rule, for comparison with the learnt region.
  a = linspace(0, 2 * pi, 200);
  h = plot(centre(1) + radius * cos(a), centre(2) + radius * sin(a), '-', ...
           'color', [0 0.55 0.2], 'linewidth', 2);
end

function ensure_modules(here)
  if exist('quorvel_mex', 'file') ~= 3 || exist('predquorvel_mex', 'file') ~= 3
    addpath(fullfile(fileparts(here), 'mex'));
  end
  if exist('quorvel_mex', 'file') ~= 3
    error('demo_tasks2d: quorvel_mex not found; build it with make.m first.');
  end
end
