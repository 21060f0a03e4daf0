function args = given_train_args(opts, known)
%GIVEN_TRAIN_ARGS  The training options of OPTS that are set (not empty),
%   as a name-value cell row for quorvel_train, in KNOWN's order.
  args = {};
  for k = 1:size(known, 1)
    name = known{k, 1};
    if ~isempty(opts.(name))
      args = [args, {name, opts.(name)}];  %#ok<AGROW>
    end
  end
end
