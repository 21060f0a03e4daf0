% Run by interrupt_test.sh, which sends SIGINT to this octave-cli once it
% has printed "training": a training that can never converge (it would run
% for about a minute into the pair-step limit) must end with the interrupt's
% message and no output, and the next training must give what it gave
% before. Not a test_*.m: alone it would run into the limit and fail.
small = struct('X', {[0 1; 1 0; 0.2 0.9; 0.8 0.1]}, 'y', {[-1; 1; -1; 1]});
setup = {[1 0], [1 1], 1, 10};
before = cell(1, 6);
[before{:}] = quorvel_mex(small, setup{:});

endless = endless_task();

printf('training\n');
fflush(stdout);
tic;
out = {};
try
  out = cell(1, 6);
  [out{:}] = quorvel_mex(endless, [0 1], [1 1], 1, 20);
  message = 'it returned its outputs';
catch err
  message = err.message;
end
printf('the training ended %.2f s after it began: %s\n', toc, message);
assert(~isempty(regexp(message, 'Training was interrupted\.$', 'once')), ...
       'the training did not end by the interrupt: %s', message);

after = cell(1, 6);
[after{:}] = quorvel_mex(small, setup{:});
for k = 1:6
  assert(same_bits(after{k}, before{k}), 'output %d of the next training differs', k);
end
printf('interrupt_training: passed\n');
