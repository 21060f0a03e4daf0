function [parts, info] = train_binary(tasks, weights, setup)
%TRAIN_BINARY  One binary model of the modules: TASKS with labels -1/+1,
%   WEIGHTS one per row in task order ([] for none), SETUP the training's
%   ktype, kwidth, mu, C, solver, tolerance and threads. PARTS holds the
%   six outputs of the module ({alpha, svTask, bias, svX, svY, nSV}); INFO
%   the fast solver's account (empty struct after the exact solver).
  parts = cell(1, 6);
  if strcmp(setup.solver, 'exact')
    threadSetting = threads_for_call(setup.threads);  %#ok<NASGU> restores QUORVEL_THREADS when cleared
    try
      [parts{:}] = quorvel_mex(tasks, setup.ktype, setup.kwidth, setup.mu, setup.C);
    catch failure
      exact_training_error(failure);  % names the fast solver where the step limit ended it
    end
    clear threadSetting;
    info = struct();
  else
    fastOptions = struct('threads', setup.threads);
    if ~isempty(setup.tolerance)
      fastOptions.tolerance = setup.tolerance;
    end
    if ~isempty(weights)
      fastOptions.weights = weights;
    end
    [parts{:}, info] = quorvel_fast_mex(tasks, setup.ktype, setup.kwidth, setup.mu, setup.C, fastOptions);
  end
end

function restore = threads_for_call(threads)
  % Sets QUORVEL_THREADS for one exact training; the returned object puts
  % the old value back when it is cleared or goes out of scope, also on an
  % error. 0 leaves the variable alone.
  restore = [];
  if threads == 0
    return;
  end
  old = getenv('QUORVEL_THREADS');
  setenv('QUORVEL_THREADS', sprintf('%d', threads));
  restore = onCleanup(@() restore_variable('QUORVEL_THREADS', old));
end

function restore_variable(name, old)
  if isempty(old) && exist('unsetenv', 'builtin')
    unsetenv(name);  % Octave: unset, as it was
  else
    setenv(name, old);  % MATLAB: an empty value removes the variable
  end
end
