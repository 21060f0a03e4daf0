function expect_error(suffix, nout, fn, varargin)
% EXPECT_ERROR  Calls fn(varargin{:}) asking for nout outputs and fails
% unless the call raises an error whose message ends with suffix (Octave
% puts the function name in front of a MEX module's message).
  raised = '';
  try
    if nout == 0
      fn(varargin{:});
    else
      out = cell(1, nout);
      [out{:}] = fn(varargin{:});
    end
  catch err
    raised = err.message;
  end
  if isempty(raised)
    error('expected the error "%s", but the call succeeded', suffix);
  end
  if numel(raised) < numel(suffix) || ~strcmp(raised(end - numel(suffix) + 1:end), suffix)
    error('expected an error ending in "%s", got "%s"', suffix, raised);
  end
end
