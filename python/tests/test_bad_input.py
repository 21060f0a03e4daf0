"""Bad input gets a clear Python exception, never a crash: through the
estimator (scikit-learn's validation and ours) and straight into the
binding's entry (quorvel._core), which checks again whatever it is given."""
import pickle

import numpy as np
import pytest
from sklearn.exceptions import NotFittedError

from quorvel import ConvergenceError, MultiTaskSVC, _core

X4 = np.array([[1, 0.0, 0.5], [2, 1.0, -0.5], [1, -1.0, 0.0], [2, 0.5, 1.0]])
Y4 = np.array([1, -1, 1, -1])


@pytest.mark.parametrize(
    "params, X, y, error, words",
    [
        ({}, X4[:, 0], Y4, ValueError, "2D array"),
        ({}, X4.reshape(2, 2, 3), Y4[:2], ValueError, "dim"),
        ({}, X4.astype(str).astype(object) + "x", Y4, ValueError, "convert"),
        ({}, X4 + 1j, Y4, ValueError, "Complex"),
        ({}, X4, Y4[:3], ValueError, "inconsistent numbers of samples"),
        ({}, X4, np.array([1.0, np.nan, 1.0, -1.0]), ValueError, "NaN"),
        ({"decision_function_shape": "ova"}, X4, np.array([0, 1, 2, 1]), ValueError, "'ovr' or 'ovo'"),
        ({}, X4, np.ones(4), ValueError, "one class"),
        ({}, X4, np.array([0.5, 1.5, 2.5, 0.1]), ValueError, "Unknown label type"),
        ({}, np.where(X4 == 2, np.nan, X4), Y4, ValueError, "NaN"),
        ({"task_column": 1}, X4, Y4, ValueError, "integers"),
        ({"task_column": 3}, X4, Y4, ValueError, "out of range"),
        ({"task_column": 0}, X4[:, :1], Y4, ValueError, "no feature columns"),
        ({"task_column": "tasks"}, X4, Y4, ValueError, "column index"),
        ({"kernel": "poly"}, X4, Y4, ValueError, "'rbf' or 'linear'"),
        ({"task_kernel": "sigmoid"}, X4, Y4, ValueError, "'rbf' or 'linear'"),
        ({"sigma": 0.0}, X4, Y4, ValueError, "sigma"),
        ({"task_sigma": np.inf}, X4, Y4, ValueError, "task_sigma"),
        ({"sigma": 1.0, "gamma": 0.5}, X4, Y4, ValueError, "Give sigma or gamma, not both"),
        ({"task_sigma": 1.0, "task_gamma": "scale"}, X4, Y4, ValueError, "Give task_sigma or task_gamma, not both"),
        ({"gamma": "median"}, X4, Y4, ValueError, "gamma must be None, 'scale', 'auto'"),
        ({"gamma": 0.0}, X4, Y4, ValueError, "gamma must"),
        ({"task_gamma": np.inf}, X4, Y4, ValueError, "task_gamma must"),
        ({"gamma": 1e-320}, X4, Y4, ValueError, "gamma=1e-320 gives no Gaussian width"),
        ({"task_gamma": 5e-324}, X4, Y4, ValueError, "task_gamma=5e-324 gives no Gaussian width"),
        ({"sigma": 1e-300}, X4, Y4, ValueError, "width \\(sigma\\) is too small: its square underflows"),
        ({"task_sigma": 1e200, "solver": "fast"}, X4, Y4, ValueError, "width \\(task_sigma\\) is too large"),
        ({"mu": -1.0}, X4, Y4, ValueError, "mu"),
        ({"C": np.nan}, X4, Y4, ValueError, "C must"),
        ({"solver": "newton"}, X4, Y4, ValueError, "solver"),
        ({"solver": "fast", "tol": np.nan}, X4, Y4, ValueError, "tol"),
        ({"tol": 0.0}, X4, Y4, ValueError, "tol"),
        ({"threads": 0}, X4, Y4, ValueError, "threads"),
    ],
)
def test_fit_refuses(params, X, y, error, words):
    with pytest.raises(error, match=words):
        MultiTaskSVC(**params).fit(X, y)


def test_predict_refuses_unseen_tasks_other_widths_and_unfitted_models():
    clf = MultiTaskSVC(task_column=0).fit(X4, Y4)
    with pytest.raises(ValueError, match="task 3, which fit did not see"):
        clf.predict(np.array([[3, 0.0, 0.0]]))
    with pytest.raises(ValueError, match="features"):
        clf.predict(X4[:, :2])
    with pytest.raises(ValueError, match="integers"):
        clf.decision_function(np.array([[1.5, 0.0, 0.0]]))
    with pytest.raises(NotFittedError):
        MultiTaskSVC().predict(X4)


@pytest.mark.parametrize(
    "attribute, value, words",
    [
        ("tasks_", np.array([], dtype=np.int64), "tasks_ must be a list of at least one task, it holds 0"),
        ("tasks_", np.array([2, 1]), "tasks_ must hold integers in ascending order"),
        ("tasks_", np.array([1.0, 2.0]), "tasks_ must hold integers"),
        ("classes_", np.array([-1]), "classes_ must hold two classes or more, it holds 1"),
        ("classes_", np.array([[-1, 1]]), "classes_ must hold two classes or more"),
        ("bias_", np.array([0.5]), r"bias_ must hold one bias per task \(2\), it holds 1"),
    ],
)
def test_a_tampered_pickle_is_refused_with_a_clear_error(attribute, value, words):
    state = pickle.loads(pickle.dumps(MultiTaskSVC(task_column=0).fit(X4, Y4))).__getstate__()
    state[attribute] = value
    tampered = MultiTaskSVC.__new__(MultiTaskSVC)
    tampered.__setstate__(state)
    for method in (tampered.predict, tampered.decision_function, lambda X: tampered.score(X, Y4)):
        with pytest.raises(ValueError, match=words + ".*Fit it again"):
            method(X4)


def test_a_training_that_cannot_converge_ends_in_a_convergence_error():
    # Equal rows of 1e9 with conflicting labels: under a linear kernel of
    # 1e18 the pair step's rounding makes the steps cycle (the core's
    # termination test's fastest cycle) until the step limit.
    X = np.array([[1e9], [1e9], [1e9]])
    with pytest.raises(ConvergenceError, match="Training did not converge."):
        MultiTaskSVC(kernel="linear", task_kernel="rbf", task_sigma=1.0, C=20.0, solver="exact").fit(X, [1, 1, -1])


# Straight into the entry, past the estimator's checks.
X = np.array([[0.0, 1.0], [1.0, 0.0], [0.5, 0.5]])
Y = np.array([1.0, -1.0, 1.0])
IDS = np.array([1, 1, 2], dtype=np.int32)
FIT = dict(X=X, y=Y, task_ids=IDS, task_count=2, kernel_types=(1, 1), widths=(1.0, 1.0), mu=1.0, C=1.0)


@pytest.mark.parametrize(
    "change, error, words",
    [
        ({"X": X.astype(np.float32)}, TypeError, "incompatible"),
        ({"X": X[:, 0]}, ValueError, "2-D"),
        ({"task_ids": IDS.astype(np.int64)}, TypeError, "incompatible"),
        ({"y": Y[:2]}, ValueError, "one label per row"),
        ({"y": np.array([1.0, 0.0, -1.0])}, ValueError, "-1 or \\+1"),
        ({"y": np.array([1.0, np.nan, -1.0])}, ValueError, "-1 or \\+1"),
        ({"task_ids": IDS[:2]}, ValueError, "one per row"),
        ({"task_ids": np.array([1, 0, 2], dtype=np.int32)}, ValueError, "from 1 to the task count"),
        ({"task_ids": np.array([1, 3, 2], dtype=np.int32)}, ValueError, "from 1 to the task count"),
        ({"task_count": 0}, ValueError, "task count"),
        ({"kernel_types": (2, 1)}, ValueError, "Kernel types"),
        ({"widths": (1e-300, 1.0)}, ValueError, "shared kernel's Gaussian width \\(sigma\\) is too small"),
        ({"widths": (1.0, -1e-160), "solver": "fast"}, ValueError, "task kernel's Gaussian width"),
        ({"widths": (1.0, 1e200)}, ValueError, "\\(task_sigma\\) is too large: its square overflows"),
        ({"X": np.zeros(57, np.uint8)[1:49].view(np.float64).reshape(3, 2)}, ValueError, "aligned"),
    ],
)
def test_entry_fit_refuses(change, error, words):
    with pytest.raises(error, match=words):
        _core.fit(**{**FIT, **change})


MODEL = _core.fit(**FIT)[:5]


@pytest.mark.parametrize(
    "change, words",
    [
        ({"X": X[:, :1]}, "as many columns as the support rows"),
        ({"task_ids": np.array([1, 3, 1], dtype=np.int32)}, "bias"),
        ({"task_ids": IDS[:1]}, "one per row"),
        ({"support_task_ids": np.full(len(MODEL[0]), 1.5)}, "whole numbers"),
        ({"support_task_ids": np.full(len(MODEL[0]), 3.0)}, "whole numbers"),
        ({"alpha": MODEL[0][:-1]}, "one support task id, label and row per multiplier"),
        ({"bias": MODEL[2][:1]}, "bias"),
        ({"widths": (1e-300, 1.0)}, "Gaussian width \\(sigma\\) is too small"),
        ({"widths": (1.0, 1e155)}, "Gaussian width \\(task_sigma\\) is too large"),
    ],
)
def test_entry_predict_refuses(change, words):
    alpha, svtask, bias, svX, svY = MODEL
    args = dict(X=X, task_ids=IDS, kernel_types=(1, 1), widths=(1.0, 1.0), mu=1.0, alpha=alpha,
                support_task_ids=svtask, bias=bias, support_rows=svX, support_labels=svY)
    args.update(change)
    for entry in (_core.predict, _core.decision_function):
        with pytest.raises(ValueError, match=words):
            entry(**args)
