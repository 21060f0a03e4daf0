function add_toolbox()
% ADD_TOOLBOX  Puts the toolbox folder of this tree (toolbox/, the .m layer
% over the modules) on the path.
  root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  addpath(fullfile(root, 'toolbox'));
end
