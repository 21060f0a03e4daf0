function tasks = fashion_tasks(pairs, perTask)
%FASHION_TASKS  Tasks of Fashion-MNIST class pairs (Debian's
%   dataset-fashion-mnist), the first PERTASK rows of each pair's two
%   classes in the training file's order, pixels scaled to [0, 1]; PAIRS is
%   P x 2, the class of +1 first (0 T-shirt, 1 trouser, 2 pullover, 3
%   dress, 4 coat, 5 sandal, 6 shirt, 7 sneaker, 8 bag, 9 ankle boot).
%   bench/grid_bench.py draws the same rows.
  dir = '/usr/share/datasets/fashion-mnist/';
  images = read_idx([dir 'train-images-idx3-ubyte.gz'], 16);
  labels = read_idx([dir 'train-labels-idx1-ubyte.gz'], 8);
  images = reshape(images, 784, []);
  for t = 1:size(pairs, 1)
    picked = find(labels == pairs(t, 1) | labels == pairs(t, 2), perTask);
    tasks(t).X = double(images(:, picked))' / 255;  %#ok<AGROW>
    tasks(t).y = 2 * (labels(picked) == pairs(t, 1)) - 1;  %#ok<AGROW>
  end
end

function bytes = read_idx(file, header)
  scratch = tempname();
  mkdir(scratch);
  unpacked = gunzip(file, scratch);
  fid = fopen(unpacked{1}, 'r');
  bytes = fread(fid, Inf, 'uint8=>uint8');
  fclose(fid);
  delete(unpacked{1});
  rmdir(scratch);
  bytes = bytes(header + 1:end);
end
