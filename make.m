function make(target)
%MAKE  Builds the MEX modules quorvel_mex, quorvel_fast_mex, quorvel_grid_mex
%   and predquorvel_mex into mex/.
%
%   make          builds the four modules: with mex in MATLAB, with
%                 mkoctfile --mex in GNU Octave
%   make test     builds them, then runs the Octave test suite (tests/octave)
%   make clean    removes the built modules
%
%   Run it from anywhere; the modules land in the mex folder beside this
%   file, so addpath(fullfile(<repo>, 'mex')) makes them callable, and
%   addpath(fullfile(<repo>, 'toolbox')) adds quorvel_train and the rest of
%   the toolbox over them.
%   The core is compiled as C++20 without floating-point contraction
%   (-ffp-contract=off), so that every build gives bit-identical results.

  if nargin < 1
    target = 'all';
  end
  root = fileparts(mfilename('fullpath'));
  outdir = fullfile(root, 'mex');
  switch target
    case 'all'
      build_modules(root, outdir);
    case 'test'
      build_modules(root, outdir);
      run_octave_tests(root, outdir);
    case 'clean'
      clean_modules(outdir);
    otherwise
      error('make: unknown target "%s"; use make, make test or make clean.', target);
  end
end

function build_modules(root, outdir)
  core_dirs = cellfun(@(f) fullfile(root, 'core', f), {'model', 'vector', 'exact', 'fast', 'grid'}, 'UniformOutput', false);
  mex_dir = fullfile(root, 'mex');
  core = {};
  for k = 1:numel(core_dirs)
    core = [core, sources_in(core_dirs{k}, {})];
  end
  modules = {'quorvel_mex', 'quorvel_fast_mex', 'quorvel_grid_mex', 'predquorvel_mex'};
  shared = sources_in(mex_dir, strcat(modules, '.cpp'));
  for module = modules
    name = module{1};
    sources = [{fullfile(mex_dir, [name '.cpp'])}, shared, core];
    if exist('OCTAVE_VERSION', 'builtin')
      build_octave(name, sources, [core_dirs, {mex_dir}], outdir);
    else
      build_matlab(sources, [core_dirs, {mex_dir}], outdir);
    end
    fprintf('make: built %s\n', fullfile(outdir, name));
  end
end

% Every .cpp file of a folder except the excluded names, as full paths.
function files = sources_in(folder, excluded)
  listing = dir(fullfile(folder, '*.cpp'));
  names = setdiff({listing.name}, excluded);
  files = cellfun(@(n) fullfile(folder, n), names, 'UniformOutput', false);
end

function build_octave(name, sources, include_dirs, outdir)
  % mkoctfile takes its compiler flags from the environment; object files
  % go to a scratch folder, not into the source tree.
  saved_flags = getenv('CXXFLAGS');
  setenv('CXXFLAGS', '-O2 -std=c++20 -ffp-contract=off');
  here = pwd();
  scratch = tempname();
  mkdir(scratch);
  cd(scratch);
  includes = cellfun(@(d) ['-I' d], include_dirs, 'UniformOutput', false);
  try
    [output, status] = mkoctfile('--mex', includes{:}, '-o', fullfile(outdir, [name '.mex']), sources{:});
  catch err
    output = err.message;
    status = 1;
  end
  cd(here);
  rmdir(scratch, 's');
  if isempty(saved_flags)
    unsetenv('CXXFLAGS');
  else
    setenv('CXXFLAGS', saved_flags);
  end
  if status ~= 0
    error('make: building %s failed:\n%s', name, output);
  end
end

function build_matlab(sources, include_dirs, outdir)
  % -largeArrayDims: 64-bit sizes (mxGetField and mxCreateDoubleMatrix map to
  % their _730 entries). GCC and Clang are told not to contract a*b+c into a
  % fused multiply-add; MSVC 2022 and later contracts only under /fp:contract
  % or /fp:fast, so /fp:precise keeps it from doing so.
  includes = cellfun(@(d) ['-I' d], include_dirs, 'UniformOutput', false);
  compiler = mex.getCompilerConfigurations('C++', 'Selected');
  if ~isempty(compiler) && strncmpi(compiler(1).ShortName, 'MSVC', 4)
    flags = {'COMPFLAGS=$COMPFLAGS /std:c++20 /fp:precise'};
  else
    flags = {'CXXFLAGS=$CXXFLAGS -std=c++20 -ffp-contract=off'};
  end
  % libut offers utIsInterruptPending, which the interrupt check polls.
  mex('-largeArrayDims', '-outdir', outdir, includes{:}, flags{:}, sources{:}, '-lut');
end

function run_octave_tests(root, outdir)
  if ~exist('OCTAVE_VERSION', 'builtin')
    error('make: the test suite runs in GNU Octave; in MATLAB, call the modules yourself.');
  end
  test_dir = fullfile(root, 'tests', 'octave');
  addpath(outdir);
  addpath(test_dir);
  scripts = dir(fullfile(test_dir, 'test_*.m'));
  for k = 1:numel(scripts)
    [~, name] = fileparts(scripts(k).name);
    fprintf('make: %s\n', name);
    evalin('base', name);
  end
  fprintf('make: all Octave tests passed\n');
end

function clean_modules(outdir)
  for pattern = {'*.mex', '*.mexa64', '*.mexw64', '*.mexmaci64', '*.mexmaca64'}
    listing = dir(fullfile(outdir, pattern{1}));
    for k = 1:numel(listing)
      delete(fullfile(outdir, listing(k).name));
    end
  end
end
