% An exact training that reaches the step limit: quorvel_mex's own error
% through quorvel_train becomes one that names the fast solver, under the
% same identifier, with QUORVEL_THREADS restored; other errors pass through
% as the module raised them.
add_toolbox();

% Identical rows of 1e9 with conflicting labels: under a linear shared
% kernel of 1e18 rounding makes the pair step cycle, so the training runs
% into the step limit (10^7 steps here, a few seconds).
endless = struct('X', {1e9 * ones(3, 1)}, 'y', {[1; 1; -1]});
setup = {'Solver', 'exact', 'Kernel', 'linear', 'TaskKernel', 'gaussian', 'TaskSigma', 1, 'Mu', 1, 'C', 20};
setenv('QUORVEL_THREADS', '3');
raised = raised_error(1, @quorvel_train, endless, setup{:}, 'Threads', 1);
assert(~isempty(raised), 'the endless training ended without an error');
assert(strcmp(raised.identifier, 'quorvel:notConverged'), 'identifier %s', raised.identifier);
for part = {'quorvel_train: Training did not converge', 'step limit', '''Solver'', ''fast''', 'same model'}
  assert(~isempty(strfind(raised.message, part{1})), 'the message says "%s": %s', part{1}, raised.message);
end
assert(strcmp(getenv('QUORVEL_THREADS'), '3'), 'QUORVEL_THREADS restored after the limit');
unsetenv('QUORVEL_THREADS');

% The module's own message, by itself, is the bare one.
expect_error_id('quorvel:notConverged', 'Training did not converge.', 6, @quorvel_mex, endless, [0 1], [1 1], 1, 20);

% Any other failure of the exact module comes through unchanged.
bad = struct('X', {[0 1; 1 0]}, 'y', {[1; 3]});
direct = raised_error(6, @quorvel_mex, bad, [1 1], [1 1], 1, 1);
through = raised_error(1, @quorvel_train, bad, 'Solver', 'exact');
assert(isequal(direct, through) && strcmp(through.identifier, 'quorvel:badInput'), ...
       'a bad input: %s (%s)', through.message, through.identifier);
printf('test_toolbox_exact_limit: passed\n');
