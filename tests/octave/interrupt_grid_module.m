% Run by interrupt_test.sh as interrupt_training.m is, for quorvel_grid_mex:
% a grid that takes far longer than the second before the SIGINT (many
% samples of many features, the kernel values recomputed from two kept
% columns per thread, a tiny tolerance; on two threads) must end with the
% interrupt's message and no output, and the next grid must give what it
% gave before. Not a test_*.m: alone it would run long.
small = struct('X', {[0 1; 1 0; 0.2 0.9; 0.8 0.1; 0.1 0.7; 0.9 0.3]}, 'y', {[-1; 1; -1; 1; -1; 1]});
setup = {[1 1], [1 1], [1 2], [1 10], [1; 2; 1; 2; 1; 2]};
before = quorvel_grid_mex(small, setup{:});

n = 20000;
long = long_tasks(n, 2);
options = struct('cacheMB', 0, 'tolerance', 1e-12, 'threads', 2);

fprintf('training\n');
fflush(stdout);
tic;
try
  err = quorvel_grid_mex(long, [1 1], [7 7], [1 10], [1 100], mod((1:n)', 3) + 1, options);
  message = 'it returned its outputs';
catch failure
  message = failure.message;
end
fprintf('the grid ended %.2f s after it began: %s\n', toc, message);
assert(~isempty(regexp(message, 'Training was interrupted\.$', 'once')), ...
       'the grid did not end by the interrupt: %s', message);
assert(same_bits(quorvel_grid_mex(small, setup{:}), before), 'the next grid differs');
fprintf('interrupt_grid_module: passed\n');
