function model = train_model(varargin)
% TRAIN_MODEL  The six outputs of quorvel_mex(varargin{:}) in a cell row, in
% the order predquorvel_mex takes them as inputs 6 to 11.
  model = cell(1, 6);
  [model{:}] = quorvel_mex(varargin{:});
end
