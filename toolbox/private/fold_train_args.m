function [args, weights] = fold_train_args(caller, opts, known, tasks, data)
%FOLD_TRAIN_ARGS  The options of the trainings of a cross-validation (or a
%   grid's): the training options of OPTS that are set (KNOWN's rows, as
%   given_train_args), without those a fold takes otherwise or needs not:
%   'Weights' (given back as WEIGHTS, weights{t} the weights of the rows of
%   tasks(t), for fold_errors to pick each fold's; {} when not given),
%   'Probability' and 'DecisionShape' (the errors count labels alone, which
%   neither changes). The weights and class weights are checked here, so
%   that a mistake is said once, in CALLER's name, before any training.
  args = given_train_args(opts, known);
  keep = true(1, numel(args));
  for a = 1:2:numel(args)
    keep(a:a + 1) = ~any(strcmp(args{a}, {'Weights', 'Probability', 'DecisionShape'}));
  end
  args = args(keep);
  sample_weights(caller, [], opts.ClassWeight, tasks, data);
  weights = {};
  if ~isempty(opts.Weights)
    w = sample_weights(caller, opts.Weights, [], tasks, data);
    ends = cumsum(data.samples);
    weights = arrayfun(@(e, n) w(e - n + 1:e), ends, data.samples, 'UniformOutput', false);
  end
end
