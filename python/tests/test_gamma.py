"""gamma and task_gamma beside sigma and task_sigma: LIBSVM's and scikit-learn's
K = exp(-gamma |a - b|^2), and gamma = 1 / (2 s s) trains the bits of sigma = s."""
import math
from fractions import Fraction

import numpy as np
import pytest
from sklearn.svm import SVC

from quorvel import MultiTaskSVC
from quorvel._widths import sigma_from_gamma


def _gamma_of(s):
    # s * s, the square the core forms; s**2 is the C library's pow, which
    # can round the other way (about one width in 1500) and so stand for
    # another width.
    return 1 / (2 * (s * s))


def _another_square_gives_the_same_gamma(s):
    """Whether a square of another double rounds to s's gamma too (then no
    conversion can tell which width was meant)."""
    gamma, q = _gamma_of(s), s * s
    for step in (math.inf, 0.0):
        other = q
        for _ in range(4):
            other = math.nextafter(other, step)
            root = math.sqrt(other)
            exact = any(r * r == other for r in (root, math.nextafter(root, 0.0), math.nextafter(root, math.inf)))
            if exact and 0.5 / other == gamma:
                return True
    return False


def _widths_the_plain_round_trip_misses(count):
    """Widths s that gamma tells apart but sqrt(1 / (2 gamma)) does not square back to."""
    found = []
    s = 0.7
    while len(found) < count:
        s = math.nextafter(s * 1.37, math.inf)
        back = math.sqrt(1 / (2 * _gamma_of(s)))
        if back * back != s * s and not _another_square_gives_the_same_gamma(s):
            found.append(s)
    return found


# Widths a user would give, and widths where the plain conversion would change the kernel.
WIDTHS = [1.0, math.sqrt(13 / 2), 0.3, 2.5, 10.198] + _widths_the_plain_round_trip_misses(3)


def _bits(clf):
    return [getattr(clf, name).tobytes() for name in ("alpha_", "support_task_ids_", "bias_", "support_vectors_")]


@pytest.mark.parametrize("solver", ["exact", "fast"])
def test_gamma_trains_the_same_bits_as_the_sigma_it_stands_for(heart, solver):
    X, y = heart
    for s, t in zip(WIDTHS, reversed(WIDTHS)):
        by_sigma = MultiTaskSVC(sigma=s, task_sigma=t, task_column=1, solver=solver).fit(X, y)
        by_gamma = MultiTaskSVC(gamma=_gamma_of(s), task_gamma=_gamma_of(t), task_column=1, solver=solver)
        by_gamma.fit(X, y)
        assert _bits(by_gamma) == _bits(by_sigma), (s, t)
        assert by_gamma.decision_function(X).tobytes() == by_sigma.decision_function(X).tobytes()
        assert by_gamma.sigma_ * by_gamma.sigma_ == s * s and by_gamma.gamma_ == _gamma_of(s)
        # One given as sigma, the other as gamma.
        mixed = MultiTaskSVC(sigma=s, task_gamma=_gamma_of(t), task_column=1, solver=solver).fit(X, y)
        assert _bits(mixed) == _bits(by_sigma)


def test_the_width_of_a_gamma_squares_to_the_width_it_came_from_wherever_gamma_tells():
    # Two squared widths can round to one gamma; then neither conversion can
    # know which was meant, and the one nearer 1 / (2 gamma) is taken. Every
    # other width comes back as the same square.
    rng = np.random.default_rng(3)
    misses = 0
    for s in np.exp(rng.uniform(-6, 6, 4000)):
        s = float(s)
        gamma = _gamma_of(s)
        w = sigma_from_gamma(gamma)
        if w * w == s * s:
            continue
        misses += 1
        square = w * w
        assert 0.5 / square == gamma, s  # gives gamma back too
        target = Fraction(1, 2) / Fraction(gamma)
        assert abs(Fraction(square) - target) <= abs(Fraction(s * s) - target), s
    assert misses < 100  # about one in a hundred of the widths is ambiguous


def test_scale_and_auto_are_scikit_learns_over_the_feature_columns(heart):
    X, y = heart
    features = np.delete(X, 1, axis=1)
    d = features.shape[1]
    clf = MultiTaskSVC(gamma="scale", task_gamma="auto", task_column=1).fit(X, y)
    assert clf.gamma_ == 1 / (d * features.var()) and clf.task_gamma_ == 1 / d
    # With one task and no task kernel the model is scikit-learn's SVC with
    # the same gamma: K = exp(-gamma |a - b|^2), as LIBSVM's convention.
    for gamma in ("scale", "auto", 0.02):
        ours = MultiTaskSVC(gamma=gamma, mu=np.inf, solver="exact").fit(X, y)
        theirs = SVC(gamma=gamma, tol=1e-6).fit(X, y)
        assert ours.gamma_ == theirs._gamma
        assert np.max(np.abs(ours.decision_function(X) - theirs.decision_function(X))) < 0.05
        assert np.array_equal(ours.predict(X), theirs.predict(X))
