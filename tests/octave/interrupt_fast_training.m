% Run by interrupt_test.sh as interrupt_training.m is, for quorvel_fast_mex:
% a training that takes far longer than the second before the SIGINT (many
% samples of many features, no column kept beyond two, a tiny tolerance; on
% two threads) must end with the interrupt's message and no output, and the
% next training must give what it gave before. Not a test_*.m: alone it
% would run long.
small = struct('X', {[0 1; 1 0; 0.2 0.9; 0.8 0.1]}, 'y', {[-1; 1; -1; 1]});
setup = {[1 0], [1 1], 1, 10};
before = cell(1, 6);
[before{:}] = quorvel_fast_mex(small, setup{:});

long = long_tasks(30000, 1);
options = struct('cacheMB', 0, 'tolerance', 1e-12, 'shrinking', false, 'threads', 2);

fprintf('training\n');
fflush(stdout);
tic;
try
  out = cell(1, 6);
  [out{:}] = quorvel_fast_mex(long, [1 1], [7 7], 1, 100, options);
  message = 'it returned its outputs';
catch err
  message = err.message;
end
fprintf('the training ended %.2f s after it began: %s\n', toc, message);
assert(~isempty(regexp(message, 'Training was interrupted\.$', 'once')), ...
       'the training did not end by the interrupt: %s', message);

after = cell(1, 6);
[after{:}] = quorvel_fast_mex(small, setup{:});
for k = 1:6
  assert(same_bits(after{k}, before{k}), 'output %d of the next training differs', k);
end
fprintf('interrupt_fast_training: passed\n');
