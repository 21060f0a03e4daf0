function result = guarded_unit(unit, u)
%GUARDED_UNIT  UNIT(u), or its error as a value, struct('workerError',
%   struct('identifier', ..., 'message', ...)), for run_units to raise in
%   the calling process.
  try
    result = unit(u);
  catch err
    result = struct('workerError', struct('identifier', err.identifier, 'message', err.message));
  end
end
