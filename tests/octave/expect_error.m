function expect_error(suffix, nout, fn, varargin)
% EXPECT_ERROR  Calls fn(varargin{:}) asking for nout outputs and fails
% unless the call raises an error whose message ends with suffix (Octave
% puts the function name in front of a MEX module's message).
  raised = raised_error(nout, fn, varargin{:});
  if isempty(raised)
    error('expected the error "%s", but the call succeeded', suffix);
  end
  message = raised.message;
  if numel(message) < numel(suffix) || ~strcmp(message(end - numel(suffix) + 1:end), suffix)
    error('expected an error ending in "%s", got "%s"', suffix, message);
  end
end
