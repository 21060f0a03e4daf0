% Run by interrupt_test.sh as interrupt_grid_module.m is, for quorvel_grid
% on quorvel_grid_mex: a grid that takes far longer than the second before
% the SIGINT (many samples of many features, the kernel values recomputed
% from two kept columns per thread, a tiny tolerance; on two threads) must
% end with quorvel:interrupted, and the next grid must give what it gave
% before. Not a test_*.m: alone it would run long.
add_toolbox();
small = cv_tasks();
setup = {'C', [0.5 5], 'Sigma', 0.8, 'KFold', 2, 'Verbose', false};
before = quorvel_grid(small, setup{:});
assert(strcmp(before.parallel, 'module'), 'the grid runs on quorvel_grid_mex');

long = long_tasks(20000, 2);

printf('training\n');
fflush(stdout);
tic;
raised = raised_error(1, @quorvel_grid, long, 'C', [1 100], 'Mu', [1 10], 'Sigma', 7, 'KFold', 3, ...
                      'Tolerance', 1e-12, 'CacheMB', 0, 'Threads', 2, 'Verbose', false);
expect_interrupted(raised, 'the grid');

after = quorvel_grid(small, setup{:});
assert(isequal(after.error, before.error) && same_bits(after.model.alpha, before.model.alpha), ...
       'the next grid differs');
printf('interrupt_grid_toolbox: passed\n');
