"""Gaussian widths from scikit-learn's gamma, K = exp(-gamma |a - b|^2).

The core computes a Gaussian kernel as exp((|a - b|^2 * -0.5) / (sigma * sigma)):
only the double sigma * sigma enters. So gamma is turned into the square the
core divides by, not into sigma by sqrt(1 / (2 gamma)): for a width s and
gamma = 1 / (2 s s), the rounded 1 / (2 gamma) misses s * s in about one
case of seven, and the root of a double need not square back to it.
"""
import math
from fractions import Fraction

import numpy as np

# How many doubles on each side of 1 / (2 gamma) are looked at: the square
# that gives gamma back lies within two of it.
_REACH = 8


def sigma_from_gamma(gamma):
    """The width whose square the core divides by for the kernel exp(-gamma |a - b|^2).

    The square is a double that some double squares to exactly, that gives
    gamma back as 1 / (2 square), and of those the nearest to 1 / (2 gamma)
    (exactly, in rationals). Then gamma = 1 / (2 s s) computes the very kernel
    of sigma = s, except where two squares round to one gamma (about one width
    in a hundred), where the nearer one is taken. None when 1 / (2 gamma) is
    out of the doubles' range.
    """
    centre = 0.5 / gamma
    if not 0 < centre < math.inf:
        return None
    target = Fraction(1, 2) / Fraction(gamma)
    best_key, best_root = None, None
    square = centre
    for _ in range(_REACH):
        square = math.nextafter(square, 0.0)
    for _ in range(2 * _REACH + 1):
        root = _exact_root(square)
        if root is not None:
            key = (0.5 / square != gamma, abs(Fraction(square) - target))
            if best_key is None or key < best_key:
                best_key, best_root = key, root
        square = math.nextafter(square, math.inf)
    if best_root is None:
        return math.sqrt(centre)
    return best_root


def _exact_root(square):
    """A double whose square is exactly square, or None."""
    root = math.sqrt(square)
    for candidate in (root, math.nextafter(root, 0.0), math.nextafter(root, math.inf)):
        if candidate * candidate == square and candidate > 0:
            return candidate
    return None


def resolve_gamma(gamma, features):
    """A number for gamma: 'scale' and 'auto' as scikit-learn's SVC reads them,
    over the feature columns (the task column left out)."""
    d = features.shape[1]
    if gamma == "scale":
        variance = float(np.var(features))
        return 1.0 / (d * variance) if variance != 0 else 1.0
    if gamma == "auto":
        return 1.0 / d
    return float(gamma)
