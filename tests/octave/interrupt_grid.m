% Run by interrupt_test.sh, which sends SIGINT once this has printed
% "training" (to octave-cli alone, or to it and its parallel workers, as
% Ctrl-C in a terminal does): a parallel grid of trainings that can never
% converge must end with quorvel:interrupted, and the next parallel grid
% must give what it gave before. Not a test_*.m: alone it would run for
% minutes.
add_toolbox();
if isempty(pkg('list', 'parallel'))
  printf('interrupt_grid: the parallel package is not installed; nothing to test.\n');
  return;
end
small = cv_tasks();
setup = {'C', [0.5 5], 'Sigma', 0.8, 'KFold', 2, 'Solver', 'exact', 'Parallel', true, 'Verbose', false};
before = quorvel_grid(small, setup{:});

endless = endless_task();

printf('training\n');
fflush(stdout);
tic;
raised = raised_error(1, @quorvel_grid, endless, 'Kernel', 'linear', 'TaskKernel', 'gaussian', 'Sigma', 1, ...
                      'C', [20 21], 'KFold', 2, 'Solver', 'exact', 'Parallel', true, 'Verbose', false);
expect_interrupted(raised, 'the grid');

after = quorvel_grid(small, setup{:});
assert(isequal(after.error, before.error) && same_bits(after.model.alpha, before.model.alpha), ...
       'the next parallel grid differs');
printf('interrupt_grid: passed\n');
