function [a, b] = platt_sigmoid(values, positive)
%PLATT_SIGMOID  A and B of Platt's sigmoid P(+1 | f) = 1 / (1 + exp(A*f + B))
%   fitted to decision VALUES and their classes (POSITIVE true for +1), by
%   the Newton method with backtracking of Lin, Lin and Weng (2007, "A note
%   on Platt's probabilistic outputs for support vector machines"), with
%   Platt's targets (N+ + 1) / (N+ + 2) and 1 / (N- + 2): LIBSVM's -b 1,
%   step for step as Python's quorvel fits it.
  values = double(values(:));
  positive = logical(positive(:));
  nPositive = sum(positive);
  nNegative = numel(values) - nPositive;
  target = repmat(1 / (nNegative + 2), numel(values), 1);
  target(positive) = (nPositive + 1) / (nPositive + 2);
  a = 0;
  b = log((nNegative + 1) / (nPositive + 1));
  f = objective(values, target, a, b);
  for iteration = 1:100
    p = expit(-(a * values + b));  % P(+1) at each value
    d2 = p .* (1 - p);
    h11 = 1e-12 + sum(values .* values .* d2);
    h22 = 1e-12 + sum(d2);
    h21 = sum(values .* d2);
    d1 = target - p;
    g1 = sum(values .* d1);
    g2 = sum(d1);
    if abs(g1) < 1e-5 && abs(g2) < 1e-5
      break;
    end
    det = h11 * h22 - h21 * h21;
    da = -(h22 * g1 - h21 * g2) / det;
    db = -(-h21 * g1 + h11 * g2) / det;
    slope = g1 * da + g2 * db;
    step = 1;
    while step >= 1e-10
      na = a + step * da;
      nb = b + step * db;
      nf = objective(values, target, na, nb);
      if nf < f + 1e-4 * step * slope
        a = na;
        b = nb;
        f = nf;
        break;
      end
      step = step / 2;
    end
    if step < 1e-10
      break;  % the line search found no decrease
    end
  end
end

function f = objective(values, target, a, b)
  % The negative log-likelihood, with log(1 + exp(z)) kept finite.
  z = a * values + b;
  f = sum((target - 1) .* z + max(z, 0) + log1p(exp(-abs(z))));
end

function p = expit(x)
  p = 1 ./ (1 + exp(-x));
end
