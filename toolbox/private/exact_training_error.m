function exact_training_error(failure)
%EXACT_TRAINING_ERROR  Raises again the error that QUORVEL_MEX ended with.
%   A training that stopped at the exact solver's step limit
%   (quorvel:notConverged) is raised under the same identifier with a
%   message that says what to do: the fast solver trains the same model
%   and is not slowed by the problems that take the exact one that long.
%   Every other error is raised again as it came.
  if ~strcmp(failure.identifier, 'quorvel:notConverged')
    rethrow(failure);
  end
  error('quorvel:notConverged', ['quorvel_train: Training did not converge: the exact solver stopped at its ' ...
        'step limit (N*max(100, d^2) pair steps with d at most N, and at least 10^7). Pass ' ...
        '''Solver'', ''fast'': the fast solver trains the same model and is far quicker on the problems that ' ...
        'take the exact one that many steps (separable data under a linear kernel with many features and a ' ...
        'large C, for example). If the fast solver does not converge either, the problem has no optimum ' ...
        'within reach: choose a finite C and scale the features.']);
end
