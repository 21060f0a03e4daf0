function tasks = long_tasks(n, count)
% LONG_TASKS  N samples of 50 features (randn state 1), labels from the
% first feature and as much noise, in COUNT tasks of N / COUNT samples
% each: at a tiny tolerance and no kept columns, a training or a grid on
% them takes far longer than the second an interrupt test waits.
  randn('state', 1);
  X = randn(n, 50);
  y = sign(X(:, 1) + randn(n, 1));
  y(y == 0) = 1;
  per = n / count;
  tasks = struct('X', cell(1, count), 'y', cell(1, count));
  for t = 1:count
    rows = (t - 1) * per + 1:t * per;
    tasks(t).X = X(rows, :);
    tasks(t).y = y(rows);
  end
end
