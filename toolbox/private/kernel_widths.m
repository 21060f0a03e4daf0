function opts = kernel_widths(caller, opts, dimension)
%KERNEL_WIDTHS  Sigma and TaskSigma from the options as given: a width
%   (Sigma, TaskSigma) or LIBSVM's gamma (Gamma, TaskGamma), one of the
%   two for each kernel, sigma = 1/sqrt(2*gamma); by default Sigma is
%   sqrt(d/2) (gamma = 1/d) and TaskSigma follows Sigma. Sets every one of
%   the four (vectors in a grid, the same length for both names).
  if ~isempty(opts.Sigma) && ~isempty(opts.Gamma)
    error('quorvel:badOption', ['%s: give ''Sigma'' or ''Gamma'', not both: they set the same width ' ...
           '(sigma = 1/sqrt(2*gamma)).'], caller);
  end
  if ~isempty(opts.TaskSigma) && ~isempty(opts.TaskGamma)
    error('quorvel:badOption', ['%s: give ''TaskSigma'' or ''TaskGamma'', not both: they set the same width ' ...
           '(sigma = 1/sqrt(2*gamma)).'], caller);
  end
  if ~isempty(opts.Gamma)
    opts.Sigma = 1 ./ sqrt(2 * opts.Gamma);
  elseif isempty(opts.Sigma)
    opts.Sigma = sqrt(dimension / 2);
  end
  if isempty(opts.Gamma)
    opts.Gamma = 1 ./ (2 * opts.Sigma .^ 2);
  end
  if ~isempty(opts.TaskGamma)
    opts.TaskSigma = 1 ./ sqrt(2 * opts.TaskGamma);
  elseif isempty(opts.TaskSigma)
    opts.TaskSigma = opts.Sigma;
    opts.TaskGamma = opts.Gamma;
  end
  if isempty(opts.TaskGamma)
    opts.TaskGamma = 1 ./ (2 * opts.TaskSigma .^ 2);
  end
end
