function post_install(desc)
%POST_INSTALL  Run by pkg install once the files are in place: moves each
%   module's help text (quorvel_mex.m, ...) beside its compiled module in
%   the architecture folder, where help finds it (pkg puts the .m files in
%   the package folder and the .mex files in the other).
  arch = [__octave_config_info__('canonical_host_type'), '-', __octave_config_info__('api_version')];
  archdir = fullfile(desc.archprefix, arch);
  modules = dir(fullfile(archdir, '*.mex'));
  for k = 1:numel(modules)
    [~, name] = fileparts(modules(k).name);
    helpFile = fullfile(desc.dir, [name '.m']);
    if exist(helpFile, 'file')
      movefile(helpFile, archdir);
    end
  end
end
