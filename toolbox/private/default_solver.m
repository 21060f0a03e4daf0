function solver = default_solver()
%DEFAULT_SOLVER  'fast' where quorvel_fast_mex is built, else 'exact' --
%   and then, once per session, a warning (quorvel:exactSolver) that says
%   so and how to build the fast one, so that no training is slower in
%   silence.
  persistent told
  if exist('quorvel_fast_mex', 'file') == 3
    solver = 'fast';
    return;
  end
  solver = 'exact';
  if isempty(told)
    told = true;
    warning('quorvel:exactSolver', ['quorvel: quorvel_fast_mex is not on the path, so the trainings use the ' ...
             'exact solver (quorvel_mex, often ten times slower). Build the fast one with make.m (or cmake) ' ...
             'and put its folder on the path, or pass ''Solver'', ''exact'' to choose the exact one ' ...
             'and silence this warning.']);
  end
end
