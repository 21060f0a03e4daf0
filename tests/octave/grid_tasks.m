function tasks = grid_tasks()
% GRID_TASKS  Three related tasks of 3-D points (34, 38 and 42 samples)
% from a fixed formula (no random state), a few labels crossing the
% boundary, so that cross-validation errs now and then.
  for t = 1:3
    n = 30 + 4 * t;
    k = (1:n)';
    X = [cos(2.4 * k + t), sin(1.7 * k + 0.3 * t), cos(0.7 * k .* k)];
    y = 2 * (X(:, 1) + 0.5 * X(:, 2) - 0.2 * t * X(:, 3) > 0.1) - 1;
    y(mod(k, 9) == 4) = -y(mod(k, 9) == 4);
    tasks(t) = struct('X', X, 'y', y);  %#ok<AGROW>
  end
end
