% Prediction on one thread and on many, labels alone and with scores:
% Fashion-MNIST sandals (5) against sneakers (7), d = 784, a Gaussian model
% trained by quorvel_fast_mex on the train set's 12000 rows of the pair
% (gamma = 1 / (d var X), C = 1), then predquorvel_mex on the same rows.
% QUORVEL_THREADS is read at every call, so one process runs both counts,
% alternately, and reports the median of each.
%   octave-cli --path <build>/mex --path bench --eval prediction_threads
% PREDICTION_THREADS (default 8) sets the many; PREDICTION_REPEATS (5) the
% repeats.
1;  % a script file whose helper functions come first

function [X, y] = fashion_pair(prefix, positive, negative)
  folder = '/usr/share/datasets/fashion-mnist/';
  images = read_idx([folder prefix '-images-idx3-ubyte.gz']);
  labels = read_idx([folder prefix '-labels-idx1-ubyte.gz']);
  keep = labels == positive | labels == negative;
  X = double(images(keep, :)) / 255;
  y = 2 * (labels(keep) == positive) - 1;
end

function data = read_idx(file)
  scratch = [tempname() '.idx'];
  status = system(sprintf('gzip -dc ''%s'' > ''%s''', file, scratch));
  assert(status == 0, 'could not read %s', file);
  f = fopen(scratch, 'r', 'ieee-be');
  magic = fread(f, 1, 'uint32');
  dims = fread(f, mod(magic, 256), 'uint32')';
  raw = fread(f, Inf, 'uint8=>uint8');
  fclose(f);
  delete(scratch);
  if numel(dims) == 1
    data = raw;
  else
    data = reshape(raw, prod(dims(2:end)), dims(1))';
  end
end

function with_scores(test, setup, model)
  [~, ~, scores] = predquorvel_mex(test, setup{:}, 1, model{:});
  assert(numel(scores) == numel(test.y));
end

function t = timed(call)
  tic;
  call();
  t = toc;
end

many = str2double(getenv('PREDICTION_THREADS'));
if isnan(many)
  many = 8;
end
repeats = str2double(getenv('PREDICTION_REPEATS'));
if isnan(repeats)
  repeats = 5;
end
[Xt, yt] = fashion_pair('train', 5, 7);
Xp = Xt;
yp = yt;
d = size(Xt, 2);
sigma = sqrt(d * var(Xt(:)) / 2);  % gamma = 1 / (2 sigma^2) = 1 / (d var X)
setup = {[1 1], [sigma sigma], 1};
model = cell(1, 6);
[model{:}] = quorvel_fast_mex(struct('X', {Xt}, 'y', {yt}), setup{:}, 1);
test = struct('X', {Xp}, 'y', {yp});
fprintf('model: %d support vectors, d = %d; %d test rows\n', model{6}, d, size(Xp, 1));

counts = [1 many];
labels = zeros(repeats, 2);
scores = zeros(repeats, 2);
for r = 1:repeats
  for k = 1:2
    setenv('QUORVEL_THREADS', num2str(counts(k)));
    labels(r, k) = timed(@() predquorvel_mex(test, setup{:}, 1, model{:}));
    scores(r, k) = timed(@() with_scores(test, setup, model));
  end
end
fprintf('labels: %.3f s on 1 thread, %.3f s on %d (%.2fx)\n', median(labels(:, 1)), median(labels(:, 2)), many, ...
        median(labels(:, 1)) / median(labels(:, 2)));
fprintf('scores: %.3f s on 1 thread, %.3f s on %d (%.2fx)\n', median(scores(:, 1)), median(scores(:, 2)), many, ...
        median(scores(:, 1)) / median(scores(:, 2)));
