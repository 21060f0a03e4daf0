"""Class probabilities (probability=True), as LIBSVM's -b 1: Platt's sigmoid
on cross-validated decision values, one per task where the task has rows
enough, and the pairwise coupling of several classes. The sigmoid's fit and
the coupling are held to independent computations; the whole to SVC's
probabilities on the same data."""
import pickle

import numpy as np
import pytest
from scipy.optimize import minimize
from sklearn.datasets import load_breast_cancer, load_digits, load_wine
from sklearn.metrics import log_loss
from sklearn.preprocessing import StandardScaler
from sklearn.svm import SVC
from sklearn.utils.estimator_checks import check_estimator

from conftest import standardized_split
from quorvel import MultiTaskSVC
from quorvel._probability import couple, fit_sigmoid, sigmoid


def test_the_sigmoid_is_the_minimum_of_platts_objective():
    rng = np.random.default_rng(0)
    values = rng.normal(size=500)
    positive = rng.random(500) < 1 / (1 + np.exp(-2 * values + 0.3))
    n1 = np.count_nonzero(positive)
    target = np.where(positive, (n1 + 1) / (n1 + 2), 1 / (500 - n1 + 2))

    def objective(v):
        z = v[0] * values + v[1]
        return np.sum((target - 1) * z + np.logaddexp(0, z))

    a, b = fit_sigmoid(values, positive)
    best = minimize(objective, [0.0, 0.0], method="BFGS", options={"gtol": 1e-10}).x
    assert np.allclose([a, b], best, atol=1e-5) and a < 0


def test_the_coupling_of_svcs_own_pairs_gives_svcs_probabilities():
    # SVC's sigmoids (probA_, probB_) on its pairs' decision values: the
    # coupling alone must give LIBSVM's probabilities.
    X, y = load_wine(return_X_y=True)
    X = StandardScaler().fit_transform(X)
    svc = SVC(probability=True, random_state=0, decision_function_shape="ovo").fit(X, y)
    pairs = [(0, 1), (0, 2), (1, 2)]
    ours = couple(pairs, sigmoid(svc.decision_function(X), svc.probA_, svc.probB_), 3)
    np.testing.assert_allclose(ours, svc.predict_proba(X), rtol=0, atol=1e-12)


@pytest.mark.parametrize("loader, C", [(load_breast_cancer, 1.0), (load_wine, 1.0), (load_digits, 10.0)])
def test_log_loss_is_that_of_svc_with_probability(loader, C):
    Xtr, Xte, ytr, yte, gamma = standardized_split(loader)
    theirs = SVC(C=C, gamma=gamma, probability=True, random_state=0).fit(Xtr, ytr)
    ours = MultiTaskSVC(mu=np.inf, C=C, sigma=np.sqrt(1 / (2 * gamma)), probability=True).fit(Xtr, ytr)
    proba = ours.predict_proba(Xte)
    assert proba.shape == (len(yte), len(ours.classes_))
    np.testing.assert_allclose(proba.sum(axis=1), 1.0, atol=1e-12)
    assert np.array_equal(np.log(proba), ours.predict_log_proba(Xte))
    # Within 10% of SVC's (the folds differ; one run measured 0.2% to 4.8%).
    assert log_loss(yte, proba) <= 1.10 * log_loss(yte, theirs.predict_proba(Xte))


def tasks_of_different_noise(rng, counts):
    task = np.repeat(np.arange(1, len(counts) + 1), counts)
    Z = rng.normal(size=(len(task), 2))
    noise = np.array([0.2, 0.7, 1.5, 0.5])[task - 1]
    y = np.where(Z[:, 0] + noise * rng.normal(size=len(task)) > 0, 1, -1)
    return np.column_stack([task, Z]), y


def test_a_task_with_rows_enough_has_its_own_sigmoid_and_the_others_share_one():
    rng = np.random.default_rng(1)
    X, y = tasks_of_different_noise(rng, [300, 300, 300, 12])  # task 4: a few rows of each class
    clf = MultiTaskSVC(task_column=0, probability=True).fit(X, y)
    a = clf.prob_a_[0]
    assert len(set(a[:3])) == 3  # three sigmoids of their own, as the noise differs
    # The small task's is the one fitted on every task's values, which is
    # none of the three.
    assert a[3] not in a[:3]
    # The noisier the task, the flatter its sigmoid (|A| smaller).
    assert abs(a[0]) > abs(a[1]) > abs(a[2])


def test_the_same_call_gives_the_same_probabilities_and_the_seed_changes_them():
    rng = np.random.default_rng(2)
    X, y = tasks_of_different_noise(rng, [120, 120, 120, 120])
    y = np.where(y > 0, np.where(X[:, 1] > 0.5, 2, 1), 0)  # three classes
    first = MultiTaskSVC(task_column=0, probability=True).fit(X, y)
    again = MultiTaskSVC(task_column=0, probability=True).fit(X, y)
    other = MultiTaskSVC(task_column=0, probability=True, random_state=7).fit(X, y)
    assert first.predict_proba(X).tobytes() == again.predict_proba(X).tobytes()
    assert first.predict_proba(X).tobytes() != other.predict_proba(X).tobytes()
    assert first.prob_a_.shape == (3, 4)
    copy = pickle.loads(pickle.dumps(first))
    assert copy.predict_proba(X).tobytes() == first.predict_proba(X).tobytes()


def test_without_probability_there_is_no_predict_proba():
    X, y = load_breast_cancer(return_X_y=True)
    clf = MultiTaskSVC().fit(StandardScaler().fit_transform(X), y)
    assert not hasattr(clf, "predict_proba") and not hasattr(clf, "predict_log_proba")
    with pytest.raises(AttributeError, match="probability=True"):
        clf.predict_proba(X)
    with pytest.raises(ValueError, match="random_state must be an integer"):
        MultiTaskSVC(probability=True, random_state=-1).fit(X, y)


def test_passes_scikit_learns_estimator_checks_with_probability():
    # Among them: predict_proba's shape, rows that sum to 1, and its log.
    check_estimator(MultiTaskSVC(probability=True))
