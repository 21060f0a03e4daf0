function tasks = cv_tasks()
% CV_TASKS  Two related tasks of 2-D points, 14 and 12 samples with both
% labels in each, from a fixed formula (no random state): +1 inside a
% circle of radius 0.8 (task 2's moved a little), a few labels crossing
% the boundary so that cross-validation errs now and then.
  for t = 1:2
    n = 16 - 2 * t;
    k = (1:n)';
    X = [cos(2.4 * k + t), sin(1.7 * k)] .* [1.1 - 0.03 * k, 0.9 + 0.02 * k];
    y = 2 * ((X(:, 1) - 0.1 * t).^2 + X(:, 2).^2 < 0.64) - 1;
    y(mod(k, 7) == 3) = -y(mod(k, 7) == 3);
    tasks(t) = struct('X', X, 'y', y);  %#ok<AGROW>
  end
end
