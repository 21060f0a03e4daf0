function expect_interrupted(raised, what)
% EXPECT_INTERRUPTED  RAISED (raised_error's, of a call begun at the last
% TIC) is the toolbox's interrupt: quorvel:interrupted with its message.
% WHAT names the call, e.g. 'the grid', in the log line and the failure.
  assert(~isempty(raised), '%s returned', what);
  fprintf('%s ended %.2f s after it began: [%s] %s\n', what, toc, raised.identifier, raised.message);
  assert(strcmp(raised.identifier, 'quorvel:interrupted') && ...
         ~isempty(strfind(raised.message, 'Training was interrupted')), '%s did not end by the interrupt', what);
end
