"""MultiTaskSVC held to scikit-learn's own suite and machinery."""
import pickle

import numpy as np
import pytest
from sklearn.base import clone
from sklearn.compose import ColumnTransformer
from sklearn.model_selection import GridSearchCV, cross_val_score
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler
from sklearn.svm import SVC
from sklearn.utils.estimator_checks import check_estimator

from quorvel import MultiTaskSVC


def test_passes_scikit_learns_estimator_checks():
    check_estimator(MultiTaskSVC())


def test_passes_the_checks_with_a_linear_task_kernel_and_the_exact_solver():
    check_estimator(MultiTaskSVC(kernel="rbf", task_kernel="linear", mu=0.5, C=10.0, solver="exact"))


def test_grid_search_over_C_and_mu_on_the_heart_tasks_runs_in_parallel(heart):
    X, y = heart
    search = GridSearchCV(
        MultiTaskSVC(task_column=1, threads=1),
        {"C": [0.1, 1.0, 10.0], "mu": [0.3, 1.0, np.inf]},
        cv=3,
        n_jobs=2,
    )
    search.fit(X, y)
    assert search.best_params_["C"] in (0.1, 1.0, 10.0)
    assert list(search.best_estimator_.tasks_) == [-1, 1]
    # The refit model scores as a fresh fit with the chosen parameters does.
    fresh = MultiTaskSVC(task_column=1, **search.best_params_).fit(X, y)
    assert np.array_equal(search.best_estimator_.decision_function(X), fresh.decision_function(X))
    # Held-out accuracy in the range of an SVM on these data (about 0.8).
    assert search.best_score_ > 0.7


def test_with_mu_inf_and_one_task_it_is_libsvm_c_svc(heart):
    # Without a task kernel and with one task the model is a plain SVM:
    # scikit-learn's SVC (LIBSVM) with gamma = 1 / (2 sigma^2) finds the same
    # decision function, up to both solvers' tolerances.
    X, y = heart
    ours = MultiTaskSVC(mu=np.inf, C=1.0, solver="exact").fit(X, y)
    theirs = SVC(C=1.0, gamma=1.0 / X.shape[1], tol=1e-6).fit(X, y)
    assert np.max(np.abs(ours.decision_function(X) - theirs.decision_function(X))) < 0.05
    assert np.array_equal(ours.predict(X), theirs.predict(X))


def test_a_pipeline_and_cross_validation_carry_the_task_column(heart):
    X, y = heart
    features = [c for c in range(X.shape[1]) if c != 1]
    # The scaler must leave the task column alone: it passes through, and
    # ColumnTransformer puts it last.
    scale = ColumnTransformer([("scale", StandardScaler(), features)], remainder="passthrough")
    pipe = make_pipeline(scale, MultiTaskSVC(task_column=-1, threads=1))
    scores = cross_val_score(pipe, X, y, cv=3)
    assert scores.shape == (3,) and np.all(scores > 0.6)
    pipe.fit(X, y)
    assert list(pipe[-1].tasks_) == [-1, 1]


def test_labels_of_any_two_values_and_any_integer_tasks(heart):
    X, y = heart
    names = np.where(y > 0, "disease", "healthy")
    tasks = np.where(X[:, 1] > 0, 1970, -5)
    Xt = np.column_stack([X[:, [0]], tasks, X[:, 2:]])
    # The exact solver's steps are symmetric in the sign of the labels, bit
    # for bit, so naming the classes the other way round flips f exactly.
    clf = MultiTaskSVC(task_column=1, solver="exact").fit(Xt, names)
    reference = MultiTaskSVC(task_column=1, solver="exact").fit(X, y)
    assert list(clf.classes_) == ["disease", "healthy"] and list(clf.tasks_) == [-5, 1970]
    # classes_[1] ("healthy", y = -1) is the positive class here.
    assert np.array_equal(clf.decision_function(Xt), -reference.decision_function(X))
    assert np.array_equal(clf.predict(Xt) == "disease", reference.predict(X) > 0)


def test_clone_and_pickle_keep_the_model(heart):
    X, y = heart
    clf = MultiTaskSVC(kernel="linear", mu=3.0, C=0.5, task_column=1).fit(X, y)
    copy = pickle.loads(pickle.dumps(clf))
    assert np.array_equal(copy.decision_function(X), clf.decision_function(X))
    fresh = clone(clf)
    assert fresh.get_params() == clf.get_params() and not hasattr(fresh, "alpha_")


def test_the_fast_solver_finds_the_exact_solvers_decision_function(heart):
    # Both solve the same dual: the fast one to within tol, the exact one to
    # within its own optimality tolerance of 1e-3, which bounds the agreement.
    X, y = heart
    exact = MultiTaskSVC(task_column=1, mu=0.3, C=10.0, solver="exact").fit(X, y)
    fast = MultiTaskSVC(task_column=1, mu=0.3, C=10.0, solver="fast", tol=1e-6).fit(X, y)
    assert exact.fit_info_ is None and fast.fit_info_["iterations"] > 0
    assert fast.fit_info_["max_violation"] <= 1e-6
    assert np.max(np.abs(fast.decision_function(X) - exact.decision_function(X))) < 1e-2
    assert np.array_equal(fast.predict(X), exact.predict(X))


@pytest.mark.parametrize("solver", ["exact", "fast"])
def test_every_thread_count_gives_the_same_bits(solver):
    # Large enough for the core to split its passes between threads.
    rng = np.random.default_rng(7)
    X = np.column_stack([rng.integers(0, 2, 3000), rng.normal(size=(3000, 8))])
    y = np.where(X[:, 1] + 0.5 * rng.normal(size=3000) > 0, 1, -1)
    fits = [MultiTaskSVC(task_column=0, solver=solver, threads=t).fit(X, y) for t in (1, 2, 4)]
    for other in fits[1:]:
        for name in ("alpha_", "bias_", "support_vectors_"):
            assert getattr(other, name).tobytes() == getattr(fits[0], name).tobytes()
        assert np.array_equal(other.predict(X), fits[0].predict(X))
        assert other.decision_function(X).tobytes() == fits[0].decision_function(X).tobytes()


@pytest.mark.parametrize("column", [0, 1, -1])
def test_the_task_column_anywhere_and_any_layout_give_the_same_bits(heart, column):
    # A first or last task column leaves the features a view of X, read in
    # place; one inside is taken out by a copy; X in Fortran order is read
    # column by column. Every way must train and predict the same bits.
    X, y = heart
    sex = X[:, 1]
    others = np.delete(X, 1, axis=1)
    at = column % X.shape[1]
    Xc = np.column_stack([others[:, :at], sex, others[:, at:]])
    reference = MultiTaskSVC(task_column=1, solver="exact").fit(X, y)
    for layout in (Xc, np.asfortranarray(Xc)):
        clf = MultiTaskSVC(task_column=column, solver="exact").fit(layout, y)
        for name in ("alpha_", "bias_", "support_vectors_"):
            assert getattr(clf, name).tobytes() == getattr(reference, name).tobytes()
        assert np.array_equal(clf.decision_function(layout), reference.decision_function(X))
        assert np.array_equal(clf.predict(layout), reference.predict(X))
