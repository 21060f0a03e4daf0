"""The grid entry (quorvel._core.grid): every cell against an independent
fast training of its fold (objective, held-out decision values, the best
cell), rows in any task order, the same bits for every thread count and for
a budget too small for the whole matrices, its messages."""
import numpy as np
import pytest

from quorvel import _core


def tasks_of(seed=3, n=150):
    rng = np.random.default_rng(seed)
    X = rng.normal(size=(n, 4))
    task_ids = rng.integers(1, 4, size=n).astype(np.int32)  # interleaved tasks
    score = X[:, 0] + 0.5 * X[:, 1] * (task_ids - 2) - 0.3 * X[:, 2]
    y = np.where(score + 0.4 * rng.normal(size=n) > 0, 1.0, -1.0)
    folds = (np.arange(n) % 4 + 1).astype(np.int32)
    folds[::13] = 0
    return X, y, task_ids, folds


KERNELS = ([1, 1], [1.5, 3.0])
CS, MUS = [0.2, 2.0, 20.0], [0.5, 5.0]


def test_every_cell_is_the_optimum_of_an_independent_training():
    X, y, task_ids, folds = tasks_of()
    g = _core.grid(X, y, task_ids, 3, *KERNELS, MUS, CS, folds, tol=1e-4, decision=True)
    assert g["wrong"].shape == (3, 2, 4, 3) and g["decision"].shape == (3, 2, len(y))
    assert np.all(np.isnan(g["decision"][:, :, folds == 0]))
    independent = np.zeros((3, 2))
    for m, mu in enumerate(MUS):
        for c, C in enumerate(CS):
            for f in range(1, 5):
                train, test = (folds != f) & (folds > 0), folds == f
                model = _core.fit(X[train], y[train], task_ids[train], 3, *KERNELS, mu, C, solver="fast", tol=1e-4)
                assert abs(g["objective"][c, m, f - 1] - model[6]["objective"]) <= 1e-3 * max(1, abs(model[6]["objective"]))
                value = _core.decision_function(X[test], task_ids[test], *KERNELS, mu, *model[:5])
                np.testing.assert_allclose(g["decision"][c, m, test], value, atol=1e-2)
                independent[c, m] += np.sum((value > 0) & (y[test] < 0)) + np.sum((value < 0) & (y[test] > 0))
    grid = g["wrong"].sum(axis=(2, 3))
    assert np.argmin(grid.ravel(order="F")) == np.argmin(independent.ravel(order="F"))
    assert np.abs(grid - independent).max() <= 2
    assert g["tested"].sum() == np.sum(folds > 0)


@pytest.mark.parametrize("options", [dict(threads=1), dict(threads=3), dict(threads=3, cache_mb=0.0),
                                     dict(threads=2, cache_mb=0.001)])
def test_every_thread_count_and_budget_give_the_same_bits(options):
    X, y, task_ids, folds = tasks_of()
    base = _core.grid(X, y, task_ids, 3, *KERNELS, MUS, CS, folds, threads=2, decision=True)
    other = _core.grid(X, y, task_ids, 3, *KERNELS, MUS, CS, folds, decision=True, **options)
    for key in ("wrong", "objective", "iterations", "decision"):
        assert np.array_equal(base[key].view(np.uint64), other[key].view(np.uint64)), key
    assert other["whole_kernels"] == ("cache_mb" not in options)


@pytest.mark.parametrize("change, message", [
    (dict(folds=np.zeros(150, dtype=np.int32)), "No row is in a fold"),
    (dict(folds=np.ones(149, dtype=np.int32)), "The folds must be one per row of X."),
    (dict(Cs=[1.0, 0.0]), "Give at least one C, every one above 0."),
    (dict(mus=[]), "Give at least one mu, every one above 0."),
    (dict(warm_start="hot"), "warm_start must be 'clipped', 'scaled' or 'cold'."),
    (dict(cache_mb=-1.0), "The cache size must be"),
])
def test_bad_calls_say_what_is_wrong(change, message):
    X, y, task_ids, folds = tasks_of()
    args = dict(X=X, y=y, task_ids=task_ids, task_count=3, kernel_types=KERNELS[0], widths=KERNELS[1], mus=MUS,
                Cs=CS, folds=folds)
    args.update(change)
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)").replace(".", r"\.")):
        _core.grid(**args)
