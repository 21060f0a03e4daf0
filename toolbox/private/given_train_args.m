function args = given_train_args(opts, spec)
%GIVEN_TRAIN_ARGS  The training options of OPTS that are set (not empty),
%   as a name-value cell row for quorvel_train, in SPEC's order.
  args = {};
  for k = 1:size(spec, 1)
    name = spec{k, 1};
    if ~isempty(opts.(name))
      args = [args, {name, opts.(name)}];  %#ok<AGROW>
    end
  end
end
