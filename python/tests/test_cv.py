"""MultiTaskSVCCV held to scikit-learn's suite and to GridSearchCV over
MultiTaskSVC on the same folds."""
import numpy as np
import pytest
from sklearn.model_selection import GridSearchCV, KFold, ShuffleSplit, StratifiedKFold
from sklearn.utils.estimator_checks import check_estimator

from quorvel import MultiTaskSVC, MultiTaskSVCCV


@pytest.mark.parametrize("estimator", [MultiTaskSVCCV(), MultiTaskSVCCV(task_kernel="linear", mus=(0.5, 2.0), cv=3)])
def test_passes_scikit_learns_estimator_checks(estimator):
    check_estimator(estimator)


def test_finds_what_grid_search_over_independent_trainings_finds(heart):
    X, y = heart
    cv = StratifiedKFold(5, shuffle=True, random_state=0)
    grid = {"C": [0.1, 1.0, 10.0], "mu": [0.3, 3.0], "sigma": [2.0, 4.0]}
    search = MultiTaskSVCCV(Cs=grid["C"], mus=grid["mu"], sigmas=grid["sigma"], cv=cv, task_column=1, tol=1e-4)
    search.fit(X, y)
    peer = GridSearchCV(MultiTaskSVC(task_column=1, solver="fast", tol=1e-4, threads=1), grid, cv=cv).fit(X, y)
    assert search.best_params_["C"] == peer.best_params_["C"]
    assert search.best_params_["mu"] == peer.best_params_["mu"]
    assert search.best_params_["sigma"] == peer.best_params_["sigma"]
    # Every combination's fold scores within a row or two of the peer's.
    fold_rows = len(y) / 5
    ours = {(p["C"], p["mu"], p["sigma"]): i for i, p in enumerate(search.cv_results_["params"])}
    for i, p in enumerate(peer.cv_results_["params"]):
        j = ours[(p["C"], p["mu"], p["sigma"])]
        for f in range(5):
            gap = abs(search.cv_results_[f"split{f}_test_score"][j] - peer.cv_results_[f"split{f}_test_score"][i])
            assert gap <= 2.5 / fold_rows, (p, f, gap)
    for key in peer.cv_results_:
        if not key.startswith("split") or key.endswith("test_score"):
            assert key in search.cv_results_, key
    assert search.cv_results_["rank_test_score"][search.best_index_] == 1
    fresh = MultiTaskSVC(task_column=1, tol=1e-4, **{k: v for k, v in search.best_params_.items() if v is not None})
    assert np.array_equal(search.decision_function(X), fresh.fit(X, y).decision_function(X))


def test_every_thread_count_gives_the_same_scores(heart):
    X, y = heart
    runs = [MultiTaskSVCCV(Cs=(0.5, 5.0), mus=(1.0, np.inf), task_column=1, n_jobs=n).fit(X, y) for n in (1, 3, -1)]
    for other in runs[1:]:
        assert np.array_equal(runs[0].cv_results_["mean_test_score"], other.cv_results_["mean_test_score"])
        assert np.array_equal(runs[0].decision_function(X), other.decision_function(X))


@pytest.mark.parametrize("change, message", [
    (dict(Cs=()), "Cs must be a non-empty sequence"),
    (dict(mus=(1.0, -1.0)), "mus must be a non-empty sequence"),
    (dict(sigmas=(np.inf,)), "sigmas must be None or"),
    (dict(scoring="roc_auc"), "scoring must be None or 'accuracy'"),
    (dict(n_jobs=0), "n_jobs must be None, -1 or"),
    (dict(cv=ShuffleSplit(3, random_state=0)), "cv must split the rows into folds"),
])
def test_bad_parameters_say_what_is_wrong(heart, change, message):
    X, y = heart
    with pytest.raises(ValueError, match=message):
        MultiTaskSVCCV(task_column=1, **change).fit(X, y)


def test_refit_false_keeps_the_results_and_predicts_nothing(heart):
    X, y = heart
    search = MultiTaskSVCCV(task_column=1, refit=False, cv=KFold(4)).fit(X, y)
    assert len(search.cv_results_["params"]) == 3 and "split3_test_score" in search.cv_results_
    with pytest.raises(AttributeError, match="refit=False"):
        search.predict(X)
