function usable = grid_module_usable(opts, data)
%GRID_MODULE_USABLE  Whether the cross-validation of a grid (or of one
%   parameter set) can go to quorvel_grid_mex: the fast solver (asked for,
%   or the default where it is built), the module built, two classes, no
%   'Weights' or 'ClassWeight' (the module trains every row with the same
%   C), and not 'Independent', true. Otherwise the folds train one by one
%   with quorvel_train, which gives the same optimum.
  usable = false;
  if opts.Independent || size(data.classes, 1) ~= 2 || ~isempty(opts.Weights) || ~isempty(opts.ClassWeight)
    return;
  end
  solver = opts.Solver;
  if isempty(solver)
    solver = default_solver();
  end
  usable = strcmp(solver, 'fast') && exist('quorvel_grid_mex', 'file') == 3;
end
