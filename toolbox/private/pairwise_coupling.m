function prob = pairwise_coupling(pairs, pairProbability, k)
%PAIRWISE_COUPLING  Each class's probability from the pairs' ones: PAIRS
%   (P x 2 class indices i, j), PAIRPROBABILITY (N x P, P(i | i or j) for
%   each row), K classes; PROB is N x K, rows summing to 1. The second
%   method of Wu, Lin and Weng (2004, "Probability estimates for
%   multi-class classification by pairwise coupling"), as LIBSVM's
%   multiclass_probability and Python's quorvel: the pairs' values kept in
%   [1e-7, 1 - 1e-7], each row iterated until it is within 0.005 / K.
  n = size(pairProbability, 1);
  r = zeros(n, k, k);
  for p = 1:size(pairs, 1)
    rij = min(max(pairProbability(:, p), 1e-7), 1 - 1e-7);
    r(:, pairs(p, 1), pairs(p, 2)) = rij;
    r(:, pairs(p, 2), pairs(p, 1)) = 1 - rij;
  end
  % Q(t, t) = sum over j of r(j, t)^2, Q(t, j) = -r(j, t) r(t, j).
  rt = permute(r, [1 3 2]);
  Q = -rt .* r;
  diagonal = sum(rt .* rt, 3);
  for t = 1:k
    Q(:, t, t) = diagonal(:, t);
  end
  prob = repmat(1 / k, n, k);
  Qp = sum(Q .* reshape(prob, n, 1, k), 3);
  pQp = sum(prob .* Qp, 2);
  tolerance = 0.005 / k;
  for iteration = 1:max(100, k)
    % Each row stops on its own, as LIBSVM's loop over one sample does.
    going = max(abs(Qp - pQp), [], 2) >= tolerance;
    if ~any(going)
      break;
    end
    q = Q(going, :, :);
    qp = Qp(going, :);
    pqp = pQp(going);
    pr = prob(going, :);
    m = size(q, 1);
    for t = 1:k
      qtt = q(:, t, t);
      diff = (pqp - qp(:, t)) ./ qtt;
      pr(:, t) = pr(:, t) + diff;
      scale = 1 + diff;
      pqp = (pqp + diff .* (diff .* qtt + 2 * qp(:, t))) ./ (scale .* scale);
      qp = (qp + diff .* reshape(q(:, t, :), m, k)) ./ scale;
      pr = pr ./ scale;
    end
    Qp(going, :) = qp;
    pQp(going) = pqp;
    prob(going, :) = pr;
  end
end
