function raised = raised_error(nout, fn, varargin)
% RAISED_ERROR  The error fn(varargin{:}) raises when asked for nout
% outputs (its identifier and message), or [] when the call succeeds.
  raised = [];
  try
    if nout == 0
      fn(varargin{:});
    else
      out = cell(1, nout);
      [out{:}] = fn(varargin{:});
    end
  catch err
    raised = struct('identifier', err.identifier, 'message', err.message);
  end
end
