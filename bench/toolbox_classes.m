% TOOLBOX_CLASSES  The toolbox's figures of several classes, weights and
% probabilities beside scikit-learn's SVC, in one run (bench/README.md):
%   - one-vs-one on wine and digits (one task, 'Mu', Inf, SVC's gamma and
%     C): the share of test rows whose label agrees with SVC's, training
%     times (median of 5) on one thread and on every core, beside SVC's;
%   - 'Probability', true: test log-loss beside SVC(probability=True)'s on
%     wine, digits and breast cancer;
%   - 'ClassWeight', 'balanced' on a 1:10 task: the minority's recall on
%     held-out rows before and after.
% Run from the repository's root with the modules on the path, e.g.
%   octave-cli --path "$PWD/build/Release/mex" --eval "run('bench/toolbox_classes.m')"
% (needs /usr/bin/python3 with scikit-learn). Timings on a shared machine
% are noisy: the medians are what to compare.
root = fileparts(fileparts(mfilename('fullpath')));
if isempty(root) || ~exist(fullfile(root, 'toolbox'), 'dir')
  root = pwd();
end
addpath(fullfile(root, 'toolbox'));
folder = tempname();
mkdir(folder);
status = system(sprintf('/usr/bin/python3 %s %s', fullfile(root, 'bench', 'toolbox_classes.py'), folder));
assert(status == 0, 'the scikit-learn side failed');
if exist('OCTAVE_VERSION', 'builtin')
  cores = nproc();
else
  cores = feature('numcores');
end

for name = {'wine', 'digits'}
  train = load(fullfile(folder, [name{1} '_train.txt']));
  test = load(fullfile(folder, [name{1} '_test.txt']));
  setup = load(fullfile(folder, [name{1} '_setup.txt']));
  options = {'Gamma', setup(1), 'C', setup(2), 'Mu', Inf};
  model = quorvel_train(train(:, 2:end), train(:, 1), options{:});
  agree = mean(quorvel_predict(model, test(:, 2:end)) == load(fullfile(folder, [name{1} '_svc.txt'])));
  times = zeros(2, 5);
  for r = 1:5
    for which = 1:2
      threads = [1 cores];
      started = tic;
      quorvel_train(train(:, 2:end), train(:, 1), options{:}, 'Threads', threads(which));
      times(which, r) = toc(started);
    end
  end
  fprintf(['%s (%d classes, %d training rows): labels agree with SVC''s on %.1f%% of %d test rows; ' ...
           'training %.1f ms on one thread, %.1f ms on %d, SVC %.1f ms\n'], name{1}, ...
          numel(unique(train(:, 1))), size(train, 1), 100 * agree, size(test, 1), ...
          1e3 * median(times(1, :)), 1e3 * median(times(2, :)), cores, 1e3 * setup(3));
end

for name = {'wine', 'digits', 'cancer'}
  train = load(fullfile(folder, [name{1} '_train.txt']));
  test = load(fullfile(folder, [name{1} '_test.txt']));
  setup = load(fullfile(folder, [name{1} '_setup.txt']));
  model = quorvel_train(train(:, 2:end), train(:, 1), 'Gamma', setup(1), 'C', setup(2), 'Mu', Inf, ...
                        'Probability', true);
  [~, ~, ~, ~, prob] = quorvel_predict(model, test(:, 2:end));
  [~, column] = ismember(test(:, 1), model.classes);
  picked = @(p) p(sub2ind(size(p), (1:size(p, 1))', column));
  mine = -mean(log(max(picked(prob), 1e-15)));
  theirs = -mean(log(max(picked(load(fullfile(folder, [name{1} '_proba.txt']))), 1e-15)));
  fprintf('%s: test log-loss %.4f, SVC(probability=True) %.4f (%+.1f%%)\n', name{1}, mine, theirs, ...
          100 * (mine / theirs - 1));
end

for seed = 5:7
  randn('state', seed);
  X = [0.8 + randn(40, 2); -0.8 + randn(400, 2)];
  y = [ones(40, 1); -ones(400, 1)];
  test = [0.8 + randn(400, 2); -0.8 + randn(400, 2)];
  recall = zeros(2, 2);
  for which = 1:2
    weights = {{}, {'ClassWeight', 'balanced'}};
    labels = quorvel_predict(quorvel_train(X, y, weights{which}{:}), test);
    recall(which, :) = [mean(labels(1:400) == 1), mean(labels(401:end) == -1)];
  end
  fprintf('1:10 task (seed %d): minority recall %.3f -> %.3f with ''balanced'' (majority %.3f -> %.3f)\n', ...
          seed, recall(1, 1), recall(2, 1), recall(1, 2), recall(2, 2));
end
confirm_recursive_rmdir(false);
rmdir(folder, 's');
