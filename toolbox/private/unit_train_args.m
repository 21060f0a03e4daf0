function args = unit_train_args(trainArgs, solver, mode)
%UNIT_TRAIN_ARGS  The options of one training of a cross-validation or
%   grid: TRAINARGS, the solver chosen here (so that the warning about a
%   missing fast solver comes once, from the caller, not from every
%   training or worker) and, in parallel, one thread per training.
  args = trainArgs;
  if isempty(solver)
    args = [args, {'Solver', default_solver()}];
  end
  if ~strcmp(mode, 'serial')
    args = [args, {'Threads', 1}];
  end
end
