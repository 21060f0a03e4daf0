function known = train_option_table()
%TRAIN_OPTION_TABLE  The options of quorvel_train, which quorvel_cv and
%   quorvel_grid pass on: {name, default, kind} rows for parse_options.
%   An empty default is worked out from the data or from another option.
%   Weights and ClassWeight ('any') are checked against the data by
%   sample_weights, where their messages can name the row or the class.
  known = {
    'Kernel',     'gaussian', 'kernel'
    'Sigma',      [],         'finite positive'
    'Gamma',      [],         'finite positive'
    'TaskKernel', [],         'kernel'
    'TaskSigma',  [],         'finite positive'
    'TaskGamma',  [],         'finite positive'
    'Mu',         1,          'positive'
    'C',          1,          'positive'
    'Solver',     [],         'solver'
    'Tolerance',  [],         'finite positive'
    'Threads',    0,          'count'
    'Weights',    [],         'any'
    'ClassWeight', [],        'any'
    'DecisionShape', 'ovr',   'shape'
    'Probability', false,     'flag'
    'Seed',       1,          'count'
  };
end
