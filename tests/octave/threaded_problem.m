function [tasks, setup] = threaded_problem()
% THREADED_PROBLEM  Three tasks of 500 samples of 8 features and a kernel
% setup (Gaussian kernels of widths 2 and 1, mu = 1, C = 1) large enough
% that training and prediction split their work among several threads.
  randn('state', 3);
  rand('state', 3);
  d = 8;
  per = 500;
  tasks = struct('X', {}, 'y', {});
  for t = 1:3
    X = randn(per, d);
    y = sign(sum(X(:, 1:3), 2) + 0.5 * X(:, 4) .^ 2 - 0.5 + 0.3 * t * X(:, 5));
    y(y == 0) = 1;
    flip = rand(per, 1) < 0.05;
    y(flip) = -y(flip);
    tasks(t).X = X;
    tasks(t).y = y;
  end
  setup = {[1 1], [2 1], 1, 1};
end
