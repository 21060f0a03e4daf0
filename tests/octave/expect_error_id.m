function expect_error_id(identifier, suffix, nout, fn, varargin)
% EXPECT_ERROR_ID  Calls fn(varargin{:}) asking for nout outputs and fails
% unless the call raises an error with this identifier whose message ends
% with suffix (or contains it, for a suffix that ends in '...').
  raised = raised_error(nout, fn, varargin{:});
  if isempty(raised)
    error('expected the error %s "%s", but the call succeeded', identifier, suffix);
  end
  if ~strcmp(raised.identifier, identifier)
    error('expected the identifier %s, got "%s" (message "%s")', identifier, raised.identifier, raised.message);
  end
  message = raised.message;
  if numel(suffix) > 3 && strcmp(suffix(end - 2:end), '...')
    found = ~isempty(strfind(message, suffix(1:end - 3)));
  else
    found = numel(message) >= numel(suffix) && strcmp(message(end - numel(suffix) + 1:end), suffix);
  end
  if ~found
    error('expected a message with "%s", got "%s"', suffix, message);
  end
end
