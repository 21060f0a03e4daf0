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
  check_range(caller, 'Sigma', 'Gamma', opts.Sigma);
  check_range(caller, 'TaskSigma', 'TaskGamma', opts.TaskSigma);
end

function check_range(caller, name, gammaName, sigma)
  % A Gaussian width whose square leaves the doubles (below about 1.5e-154,
  % above about 1.3e154) makes every kernel value 0/0 or 1: refused here,
  % in the toolbox's words, before the module would refuse it in its own.
  square = sigma .^ 2;
  bad = find(~(square >= realmin) | isinf(square), 1);
  if ~isempty(bad)
    error('quorvel:badOption', ['%s: a width of %g (''%s'', or ''%s'' %g) is out of reach: its square ' ...
           'leaves the range of doubles. Give a width from %.2g to %.2g (a gamma from %.2g to %.2g); scale ' ...
           'the features if they call for a width beyond it.'], caller, sigma(bad), name, gammaName, ...
          1 / (2 * sigma(bad) ^ 2), sqrt(realmin), sqrt(realmax), 0.5 / realmax, 0.5 / realmin);
  end
end
