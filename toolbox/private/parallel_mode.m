function mode = parallel_mode(caller, wanted, verbose)
%PARALLEL_MODE  How the trainings of CALLER (a grid or a cross-validation) run: 'parfor' (MATLAB with the
%   Parallel Computing Toolbox and an open pool), 'parcellfun' (Octave with
%   the parallel package, loaded here if installed) or 'serial'. When
%   parallel runs are WANTED but neither is at hand, it says so (when
%   VERBOSE) and gives 'serial'.
  mode = 'serial';
  if ~wanted
    return;
  end
  if exist('OCTAVE_VERSION', 'builtin')
    if exist('parcellfun') ~= 2 %#ok<EXIST> a function of the package, on the path once loaded
      try
        pkg('load', 'parallel');
      catch
      end
    end
    if exist('parcellfun') == 2 %#ok<EXIST>
      mode = 'parcellfun';
    end
    why = 'the Octave package ''parallel'' is not installed (Debian: octave-parallel)';
  else
    try
      if license('test', 'Distrib_Computing_Toolbox') && ~isempty(ver('parallel')) && ~isempty(gcp('nocreate'))
        mode = 'parfor';
      end
    catch
    end
    why = 'no parallel pool is open (parpool, Parallel Computing Toolbox)';
  end
  if strcmp(mode, 'serial') && verbose
    fprintf('%s: running serially: %s.\n', caller, why);
  end
end
