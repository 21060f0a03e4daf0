% An exact training that reaches the step limit: quorvel_mex's
% quorvel:notConverged through quorvel_train becomes an error of the same
% identifier that names the fast solver, with QUORVEL_THREADS restored;
% other errors of the module pass through as it raised them. A real
% training takes 10^7 steps to reach the limit (seconds, minutes under
% memcheck; the gateway suites run one), so a stand-in for the module that
% raises its error at once is put ahead of it on the path here.
add_toolbox();
tasks = small_tasks();

standIn = tempname();
mkdir(standIn);
file = fopen(fullfile(standIn, 'quorvel_mex.m'), 'w');
fprintf(file, 'function varargout = quorvel_mex(varargin)\n');
fprintf(file, '  id = getenv(''QUORVEL_STAND_IN_ERROR'');\n');
fprintf(file, '  error(id, ''quorvel_mex: raised by the stand-in (%%s).'', id);\n');
fprintf(file, 'end\n');
fclose(file);
addpath(standIn);
cleanup = onCleanup(@() rmpath(standIn));

% Any other failure of the exact module comes through unchanged.
setenv('QUORVEL_STAND_IN_ERROR', 'quorvel:noMemory');
direct = raised_error(6, @quorvel_mex, tasks, [1 1], [1 1], 1, 1);
through = raised_error(1, @quorvel_train, tasks, 'Solver', 'exact');
assert(~isempty(through) && isequal(direct, through) && strcmp(through.identifier, 'quorvel:noMemory'), ...
       'another error passes through as the module raised it');

setenv('QUORVEL_STAND_IN_ERROR', 'quorvel:notConverged');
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
unsetenv('QUORVEL_STAND_IN_ERROR');

% The fast solver is not touched by it.
if exist('quorvel_fast_mex', 'file') == 3
  model = quorvel_train(tasks, 'Solver', 'fast');
  assert(model.nSV > 0, 'the fast solver trains');
end
clear cleanup;
delete(fullfile(standIn, 'quorvel_mex.m'));
rmdir(standIn);
assert(isempty(raised_error(6, @quorvel_mex, tasks, [1 1], [1 1], 1, 1)), 'the module is back');
fprintf('test_toolbox_exact_limit: passed\n');
