"""More than two classes: one-vs-one, as SVC. With one task and mu = inf
each pair's model is SVC's, so the predictions and the pairs' decision
values agree with SVC's; the votes' ties go to the class that comes first;
a task without rows of both classes of a pair keeps no multipliers in it."""
import pickle

import numpy as np
import pytest
from sklearn.datasets import load_digits, load_wine
from sklearn.svm import SVC

from conftest import standardized_split
from quorvel import MultiTaskSVC


@pytest.mark.parametrize("loader, C", [(load_wine, 1.0), (load_digits, 10.0)])
def test_one_task_without_a_task_kernel_agrees_with_svc(loader, C):
    Xtr, Xte, ytr, yte, gamma = standardized_split(loader)
    theirs = SVC(C=C, gamma=gamma, tol=1e-6, decision_function_shape="ovo").fit(Xtr, ytr)
    ours = MultiTaskSVC(mu=np.inf, C=C, sigma=np.sqrt(1 / (2 * gamma)), tol=1e-6, decision_function_shape="ovo")
    ours.fit(Xtr, ytr)
    assert np.mean(ours.predict(Xte) == theirs.predict(Xte)) >= 0.99
    np.testing.assert_allclose(ours.decision_function(Xte), theirs.decision_function(Xte), rtol=0, atol=1e-4)
    # The 'ovr' shape is SVC's too.
    ours.set_params(decision_function_shape="ovr")
    theirs.set_params(decision_function_shape="ovr")
    np.testing.assert_allclose(ours.decision_function(Xte), theirs.decision_function(Xte), rtol=0, atol=1e-4)


def three_blobs(rng, n):
    centres = np.array([[0.0, 1.0], [-0.9, -0.5], [0.9, -0.5]])
    y = np.arange(n) % 3
    return centres[y] + 0.8 * rng.normal(size=(n, 2)), y


def test_the_most_votes_win_and_ties_go_to_the_first_class():
    rng = np.random.default_rng(2)
    X, y = three_blobs(rng, 300)
    clf = MultiTaskSVC(C=1.0, decision_function_shape="ovo").fit(X, np.array(["a", "b", "c"])[y])
    grid = np.column_stack([g.ravel() for g in np.meshgrid(np.linspace(-2, 2, 120), np.linspace(-2, 2, 120))])
    values = clf.decision_function(grid)
    assert values.shape == (len(grid), 3) and clf.pairs_ == [(0, 1), (0, 2), (1, 2)]
    # The votes counted here from the pairs' values, ties to the first class.
    votes = np.zeros((len(grid), 3), dtype=int)
    for p, (i, j) in enumerate(clf.pairs_):
        votes[:, i] += values[:, p] > 0
        votes[:, j] += values[:, p] <= 0
    expected = np.array([next(c for c in range(3) if v[c] == v.max()) for v in votes])
    assert np.array_equal(clf.predict(grid), clf.classes_[expected])
    ties = np.all(votes == 1, axis=1)
    assert 0 < np.sum(ties) and np.all(clf.predict(grid[ties]) == "a")
    # The 'ovr' shape's largest is the class of the most votes save at ties.
    clf.set_params(decision_function_shape="ovr")
    ovr = clf.decision_function(grid)
    assert ovr.shape == (len(grid), 3)
    assert np.array_equal(clf.classes_[np.argmax(ovr, axis=1)][~ties], clf.predict(grid)[~ties])


def test_a_task_without_both_classes_of_a_pair_keeps_no_multipliers_in_it():
    rng = np.random.default_rng(4)
    X, y = three_blobs(rng, 300)
    task = np.where(np.arange(300) < 150, 1, 2)
    keep = ~((task == 2) & (y == 2))  # task 2 holds classes 0 and 1 only
    Xt = np.column_stack([task, X])[keep]
    clf = MultiTaskSVC(task_column=0, mu=0.5).fit(Xt, y[keep])
    for p, (i, j) in enumerate(clf.pairs_):
        tasks_with_multipliers = set(np.unique(clf.support_task_ids_[p]))
        assert tasks_with_multipliers == ({1.0} if j == 2 else {1.0, 2.0}), (i, j)
    # Task 2's rows are never put in class 2 by its pairs with 2, which see
    # only the other class there.
    assert np.all(clf.predict(Xt[Xt[:, 0] == 2]) != 2)
    assert np.mean(clf.predict(Xt) == y[keep]) > 0.8


def test_a_model_of_four_classes_pickles_and_balanced_counts_every_class():
    rng = np.random.default_rng(6)
    y = np.repeat([3, 5, 7, 9], [10, 20, 30, 40])
    angle = (y - 3) * np.pi / 4  # four directions
    X = np.column_stack([np.cos(angle), np.sin(angle)]) + 0.3 * rng.normal(size=(100, 2))
    clf = MultiTaskSVC(class_weight="balanced", decision_function_shape="ovo").fit(X, y)
    assert np.allclose(clf.class_weight_, 100 / (4 * np.array([10, 20, 30, 40])), rtol=1e-15)
    assert len(clf.pairs_) == 6 and clf.decision_function(X).shape == (100, 6)
    assert len(clf.fit_info_) == 6 and all(info["iterations"] > 0 for info in clf.fit_info_)
    copy = pickle.loads(pickle.dumps(clf))
    assert np.array_equal(copy.decision_function(X), clf.decision_function(X))
    assert np.array_equal(copy.predict(X), clf.predict(X))
    assert np.mean(clf.predict(X) == y) > 0.9


def fitted_arrays(clf):
    """Every fitted array of a one-vs-one model, the fast solver's timings left out."""
    parts = [clf.alpha_, clf.support_task_ids_, clf.bias_, clf.support_vectors_, clf.support_labels_]
    arrays = [a for part in parts for a in part] + [clf.prob_a_, clf.prob_b_]
    info = [[v for k, v in sorted(i.items()) if k != "seconds"] for i in clf.fit_info_]
    return arrays, np.array(info)


def test_the_pairs_give_the_same_bits_side_by_side_and_one_after_another(monkeypatch):
    import quorvel._estimator as estimator
    from quorvel import _core

    rng = np.random.default_rng(8)
    n = 400
    task = rng.integers(1, 4, n)
    y = rng.integers(0, 5, n)
    X = np.column_stack([task, rng.normal(size=(n, 6)) + 0.6 * y[:, None] * np.array([1, -1, 0, 1, 0, 0])])
    weights = rng.uniform(0.5, 2.0, n)
    calls = []
    fit = _core.fit

    def recording_fit(*args, **kwargs):
        import threading
        calls.append((threading.current_thread().name.startswith("quorvel-pairs"), args[10]))
        return fit(*args, **kwargs)

    monkeypatch.setattr(_core, "fit", recording_fit)
    results = {}
    largest = max(np.sum((y == i) | (y == j)) for i in range(5) for j in range(i + 1, 5)) * 6 * 8
    # (threads, pairs at once): one thread is always one pair after another;
    # with the rules' sizes made small, the pairs go side by side, as many
    # at once as asked, the threads shared out.
    for threads, at_once in [(1, None), (None, None), (4, 2), (9, 4), (3, 10), (16, 10)]:
        if at_once:
            monkeypatch.setattr(estimator, "_BYTES_FOR_SIDE_BY_SIDE", 0)
            monkeypatch.setattr(estimator, "_BYTES_AT_ONCE", at_once * largest)
            monkeypatch.setattr(estimator, "_BYTES_PER_PAIR_AT_ONCE", 1)
        calls.clear()
        clf = MultiTaskSVC(task_column=0, mu=0.5, C=2.0, threads=threads, probability=True, class_weight="balanced")
        results[threads] = fitted_arrays(clf.fit(X, y, sample_weight=weights))
        assert len(calls) == 10 * 6  # ten pairs, each trained once and five times for its sigmoids
        if at_once:
            workers = min(10, threads, at_once)
            assert all(on_worker and count == threads // workers for on_worker, count in calls), (threads, calls)
        elif threads == 1:
            assert all(not on_worker and count == 1 for on_worker, count in calls)
        monkeypatch.undo()
        monkeypatch.setattr(_core, "fit", recording_fit)
    first, first_info = results[1]
    for threads, (arrays, info) in results.items():
        assert all(np.array_equal(a, b) for a, b in zip(arrays, first)), threads
        assert np.array_equal(info, first_info), threads
