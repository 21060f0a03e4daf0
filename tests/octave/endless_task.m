function task = endless_task()
% ENDLESS_TASK  One task of 1000 identical rows of 1e9 with conflicting
% labels: rounding makes the exact solver's pair step cycle for ever.
  n = 1000;
  y = ones(n, 1);
  y(1:3:end) = -1;
  task = struct('X', {1e9 * ones(n, 1)}, 'y', {y});
end
