"""Class probabilities from decision values, as LIBSVM's -b 1 forms them.

Platt's sigmoid P(+1 | f) = 1 / (1 + exp(A f + B)), fitted to decision
values by the Newton method with backtracking of Lin, Lin and Weng (2007,
"A note on Platt's probabilistic outputs for support vector machines"),
with Platt's targets (N+ + 1) / (N+ + 2) and 1 / (N- + 2); and the pairwise
coupling of Wu, Lin and Weng (2004, their second method), which turns the
pairs' probabilities into one per class.
"""
import numpy as np
from scipy.special import expit

# LIBSVM's bounds: a pair's probability is kept in [1e-7, 1 - 1e-7].
_LEAST = 1e-7


def fit_sigmoid(values, positive):
    """A and B of the sigmoid for decision values and their classes (True: +1)."""
    values = np.asarray(values, dtype=np.float64)
    n_positive = float(np.count_nonzero(positive))
    n_negative = float(len(values) - n_positive)
    target = np.where(positive, (n_positive + 1.0) / (n_positive + 2.0), 1.0 / (n_negative + 2.0))

    def objective(a, b):
        z = a * values + b
        return float(np.sum((target - 1.0) * z + np.logaddexp(0.0, z)))

    a, b = 0.0, float(np.log((n_negative + 1.0) / (n_positive + 1.0)))
    f = objective(a, b)
    for _ in range(100):
        z = a * values + b
        p = expit(-z)  # P(+1) at each value
        d2 = p * (1.0 - p)
        h11 = 1e-12 + np.sum(values * values * d2)
        h22 = 1e-12 + np.sum(d2)
        h21 = np.sum(values * d2)
        d1 = target - p
        g1, g2 = np.sum(values * d1), np.sum(d1)
        if abs(g1) < 1e-5 and abs(g2) < 1e-5:
            break
        det = h11 * h22 - h21 * h21
        da, db = -(h22 * g1 - h21 * g2) / det, -(-h21 * g1 + h11 * g2) / det
        slope = g1 * da + g2 * db
        step = 1.0
        while step >= 1e-10:
            na, nb = a + step * da, b + step * db
            nf = objective(na, nb)
            if nf < f + 1e-4 * step * slope:
                a, b, f = na, nb, nf
                break
            step /= 2.0
        if step < 1e-10:
            break  # the line search found no decrease
    return a, b


def sigmoid(values, a, b):
    """P(+1 | f) for decision values f, a and b per value or scalars."""
    return expit(-(a * values + b))


def couple(pairs, pair_probability, n_classes):
    """Each class's probability from P(i | i or j) of every pair (i, j), one row per sample."""
    n = pair_probability.shape[0]
    r = np.full((n, n_classes, n_classes), 0.0)
    for p, (i, j) in enumerate(pairs):
        rij = np.clip(pair_probability[:, p], _LEAST, 1.0 - _LEAST)
        r[:, i, j] = rij
        r[:, j, i] = 1.0 - rij
    # Q[t][t] = sum over j of r[j][t]^2, Q[t][j] = -r[j][t] r[t][j].
    rt = np.transpose(r, (0, 2, 1))
    Q = -rt * r
    diagonal = np.sum(rt * rt, axis=2)
    Q[:, np.arange(n_classes), np.arange(n_classes)] = diagonal
    prob = np.full((n, n_classes), 1.0 / n_classes)
    Qp = np.einsum("stj,sj->st", Q, prob)
    pQp = np.sum(prob * Qp, axis=1)
    tolerance = 0.005 / n_classes
    for _ in range(max(100, n_classes)):
        # Each sample stops on its own, as LIBSVM's loop over one sample does.
        going = np.max(np.abs(Qp - pQp[:, None]), axis=1) >= tolerance
        if not np.any(going):
            break
        q, qp, pqp, pr = Q[going], Qp[going], pQp[going], prob[going]
        for t in range(n_classes):
            diff = (pqp - qp[:, t]) / q[:, t, t]
            pr[:, t] += diff
            scale = 1.0 + diff
            pqp = (pqp + diff * (diff * q[:, t, t] + 2.0 * qp[:, t])) / (scale * scale)
            qp = (qp + diff[:, None] * q[:, t, :]) / scale[:, None]
            pr /= scale[:, None]
        Qp[going], pQp[going], prob[going] = qp, pqp, pr
    return prob
