function varargout = demo_tasks2d(pngFile)
%DEMO_TASKS2D  Three related 2-D tasks: decision regions and support vectors.
%   DEMO_TASKS2D() trains one multi-task model on three generated tasks and
%   draws one panel per task: the region the model labels +1 (orange) and
%   -1 (blue), the decision boundary f = 0 (solid) and the margins f = +-1
%   (dashed), the disc that generated the labels (green), the training
%   samples (+ for label +1, o for -1) and, circled, the task's support
%   vectors. It also prints the test errors of each task for the multi-task
%   model, one model per task and one pooled model.
%   DEMO_TASKS2D(PNGFILE) draws the figure hidden and writes it to PNGFILE
%   instead (in Octave without the qt toolkit it draws with gnuplot, so no
%   display is needed). ERRORS = DEMO_TASKS2D(...) returns the test errors
%   as a struct with fields multiTask, perTask and pooled (1x3 each).
%
%   The tasks share one concept: label +1 inside a disc of radius 1.5 in
%   the square [-2.5, 2.5]^2. Each task moves the disc's centre a little,
%   and 5% of the training labels are flipped. Every task has only 30
%   training samples: the shared kernel lets the tasks pool what they have
%   in common, while the task kernel (weight 1/mu) fits each task's own
%   shift. The samples come from a fixed linear congruential generator, so
%   MATLAB and Octave see the same ones.
%
%   The regions and margins come from one call of QUORVEL_PREDICT on a
%   grid of points: its labels, and its decision values (scores) compared
%   with +1 and -1. The models are trained by QUORVEL_TRAIN's exact solver.

  here = fileparts(mfilename('fullpath'));
  ensure_modules(here);

  centres = [-0.6 -0.3; 0 0.4; 0.6 -0.3];
  [trainTasks, testTasks] = make_tasks(centres);
  kwidth = [1 1];
  mu = 1;
  C = 10;
  options = {'Sigma', kwidth(1), 'TaskSigma', kwidth(2), 'Mu', mu, 'C', C, 'Solver', 'exact'};  % Gaussian kernels
  model = quorvel_train(trainTasks, options{:});

  fprintf('Three 2-D tasks, 30 training and 1000 test samples each; Gaussian kernels,\n');
  fprintf('sigma = %g (shared) and %g (task), mu = %g, C = %g.\n', kwidth(1), kwidth(2), mu, C);
  errors = compare_models(trainTasks, testTasks, options, model);

  toFile = nargin > 0;
  if toFile
    use_printable_toolkit();
  end
  fig = figure('visible', on_off(~toFile), 'position', [0 0 1500 450], 'color', 'w');
  colormap([0.80 0.87 1.00; 1.00 0.87 0.72]);
  regions = grid_regions(numel(trainTasks), model);
  for t = 1:numel(trainTasks)
    % Panels placed by hand: subplot leaves wide margins at this size.
    axes('position', [0.04 + (t - 1) * 0.27, 0.12, 0.24, 0.8]);
    draw_panel(t, regions, trainTasks(t), centres(t, :), model.svX(model.svTask == t, :));
    title(sprintf('task %d: %d support vectors, test error %.1f%%', t, sum(model.svTask == t), ...
                  100 * errors.multiTask(t) / numel(testTasks(t).y)), 'fontsize', 12);
  end
  draw_key([0.83 0.12 0.16 0.8], {'one multi-task model:', ...
           sprintf('Gaussian kernels, sigma %g', kwidth(1)), sprintf('mu = %g, C = %g', mu, C)});
  if toFile
    print(fig, '-dpng', '-r100', pngFile);
    fprintf('Wrote %s\n', pngFile);
    close(fig);
  end
  if nargout > 0
    varargout{1} = errors;
  end
end

function [trainTasks, testTasks] = make_tasks(centres)
  % 30 noisy training and 1000 clean test samples per task, from one seed.
  seed = 20240611;
  for t = 1:size(centres, 1)
    [trainTasks(t), seed] = make_task(centres(t, :), 30, 0.05, seed);  %#ok<AGROW>
    [testTasks(t), seed] = make_task(centres(t, :), 1000, 0, seed);    %#ok<AGROW>
  end
end

function [task, seed] = make_task(centre, n, flipRate, seed)
  % n points uniform on [-2.5, 2.5]^2, +1 inside the disc of radius 1.5
  % around centre; a fraction flipRate of the labels flipped.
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

function errors = compare_models(trainTasks, testTasks, options, model)
  % Test errors per task of the multi-task model, of one model per task
  % (each trained alone) and of one pooled model (all samples as one task).
  errors.multiTask = per_task_errors(quorvel_predict(model, testTasks), testTasks);
  errors.perTask = zeros(1, numel(trainTasks));
  for t = 1:numel(trainTasks)
    alone = quorvel_train(trainTasks(t), options{:});
    errors.perTask(t) = sum(quorvel_predict(alone, testTasks(t)) ~= testTasks(t).y);
  end
  pooled = quorvel_train(struct('X', vertcat(trainTasks.X), 'y', vertcat(trainTasks.y)), options{:});
  % The stacked test matrix has the rows of the test tasks, in order.
  errors.pooled = per_task_errors(quorvel_predict(pooled, vertcat(testTasks.X)), testTasks);
  fprintf('Test errors of 1000 per task:\n');
  fprintf('%-14s %8s %8s %8s\n', 'model', 'task 1', 'task 2', 'task 3');
  fprintf('%-14s %8d %8d %8d\n', 'multi-task', errors.multiTask);
  fprintf('%-14s %8d %8d %8d\n', 'one per task', errors.perTask);
  fprintf('%-14s %8d %8d %8d\n', 'one pooled', errors.pooled);
end

function errors = per_task_errors(labels, testTasks)
  % Labels come task by task: task t's are the next numel(testTasks(t).y).
  errors = zeros(1, numel(testTasks));
  first = 0;
  for t = 1:numel(testTasks)
    n = numel(testTasks(t).y);
    errors(t) = sum(labels(first + (1:n)) ~= testTasks(t).y);
    first = first + n;
  end
end

function regions = grid_regions(T, model)
  % Labels on a grid for every task, at f > 0 and at the two margins; all
  % tasks in one prediction call, so rows go task by task.
  regions.axis = linspace(-2.5, 2.5, 201);
  [gx, gy] = meshgrid(regions.axis);
  regions.shape = size(gx);
  [regions.zero, scores] = quorvel_predict(model, repmat(struct('X', [gx(:) gy(:)]), 1, T));
  regions.up = 2 * (scores > 1) - 1;     % +1 where f > 1
  regions.down = 2 * (scores > -1) - 1;  % +1 where f > -1
end

function draw_panel(t, regions, task, centre, supportRows)
  g = regions.axis;
  count = prod(regions.shape);
  task_grid = @(labels) reshape(labels((t - 1) * count + (1:count)), regions.shape);
  imagesc(g, g, task_grid(regions.zero), [-1 1]);
  set(gca, 'ydir', 'normal', 'fontsize', 11);
  hold on;
  contour(g, g, task_grid(regions.zero), [0 0], 'k-', 'linewidth', 2);
  contour(g, g, task_grid(regions.up), [0 0], 'k--', 'linewidth', 1);
  contour(g, g, task_grid(regions.down), [0 0], 'k--', 'linewidth', 1);
  draw_disc(centre, 1.5);
  X = task.X;
  y = task.y;
  plot(X(y > 0, 1), X(y > 0, 2), '+', 'color', [0.75 0.25 0], 'markersize', 9, 'linewidth', 2);
  plot(X(y < 0, 1), X(y < 0, 2), 'o', 'color', [0 0.25 0.75], 'markersize', 7, 'linewidth', 2);
  plot(supportRows(:, 1), supportRows(:, 2), 'ko', 'markersize', 15, 'linewidth', 1);
  hold off;
  axis equal;
  axis([-2.5 2.5 -2.5 2.5]);
  xlabel('x_1');
  if t == 1
    ylabel('x_2');
  end
end

function draw_disc(centre, radius)
  % The disc of the generating rule, for comparison with the learnt region.
  a = linspace(0, 2 * pi, 200);
  plot(centre(1) + radius * cos(a), centre(2) + radius * sin(a), '-', ...
       'color', [0 0.55 0.2], 'linewidth', 2);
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

function ensure_modules(here)
  % Put this checkout's module folder (where make.m builds) and toolbox on
  % the path when they are not found yet.
  if exist('quorvel_mex', 'file') ~= 3 || exist('predquorvel_mex', 'file') ~= 3
    addpath(fullfile(fileparts(here), 'mex'));
  end
  if exist('quorvel_train', 'file') ~= 2
    addpath(fullfile(fileparts(here), 'toolbox'));
  end
  if exist('quorvel_mex', 'file') ~= 3
    error('demo_tasks2d: quorvel_mex not found; run make.m at the top of the repository first.');
  end
end
