% An exact training that reaches the step limit: quorvel_mex's
% quorvel:notConverged through quorvel_train becomes an error of the same
% identifier that names the fast solver, with QUORVEL_THREADS restored;
% other errors of the module pass through as it raised them. A real
% training takes 10^7 steps to reach the limit (seconds, minutes under
% memcheck; the gateway suites run one), so a stand-in for the module that
% raises its error at once is put ahead of it on the path here.
add_toolbox();
tasks = small_tasks();

% Any other failure of the exact module comes through unchanged.
bad = tasks;
bad(2).y(1) = 3;
direct = raised_error(6, @quorvel_mex, bad, [1 1], [1 1], 1, 1);
through = raised_error(1, @quorvel_train, bad, 'Solver', 'exact');
assert(isequal(direct, through) && strcmp(through.identifier, 'quorvel:badInput'), ...
       'a bad input: %s (%s)', through.message, through.identifier);

standIn = tempname();
mkdir(standIn);
file = fopen(fullfile(standIn, 'quorvel_mex.m'), 'w');
fprintf(file, 'function varargout = quorvel_mex(varargin)\n');
fprintf(file, '  error(''quorvel:notConverged'', ''quorvel_mex: Training did not converge.'');\n');
fprintf(file, 'end\n');
fclose(file);
addpath(standIn);
cleanup = onCleanup(@() rmpath(standIn));
assert(strcmp(raised_error(6, @quorvel_mex, tasks, [1 1], [1 1], 1, 1).identifier, 'quorvel:notConverged'), ...
       'the stand-in is called in place of the module');

setenv('QUORVEL_THREADS', '3');
raised = raised_error(1, @quorvel_train, tasks, 'Solver', 'exact', 'Threads', 1);
assert(~isempty(raised) && strcmp(raised.identifier, 'quorvel:notConverged'), 'the identifier is kept');
for part = {'quorvel_train: Training did not converge', 'step limit', '''Solver'', ''fast''', 'same model'}
  assert(~isempty(strfind(raised.message, part{1})), 'the message says "%s": %s', part{1}, raised.message);
end
assert(strcmp(getenv('QUORVEL_THREADS'), '3'), 'QUORVEL_THREADS restored after the limit');
unsetenv('QUORVEL_THREADS');

% The fast solver is not touched by it.
if exist('quorvel_fast_mex', 'file') == 3
  model = quorvel_train(tasks, 'Solver', 'fast');
  assert(model.nSV > 0, 'the fast solver trains');
end
clear cleanup;
delete(fullfile(standIn, 'quorvel_mex.m'));
rmdir(standIn);
assert(isempty(raised_error(6, @quorvel_mex, tasks, [1 1], [1 1], 1, 1)), 'the module is back');
printf('test_toolbox_exact_limit: passed\n');
