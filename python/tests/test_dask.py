"""The search's units on a dask.distributed cluster of two worker processes,
through joblib's dask backend: MultiTaskSVCCV(dispatch='joblib') and
GridSearchCV over MultiTaskSVC(threads=1), each the same as on this
process."""
import numpy as np
import pytest

distributed = pytest.importorskip("distributed")
from joblib import parallel_backend  # noqa: E402
from sklearn.model_selection import GridSearchCV  # noqa: E402

from quorvel import MultiTaskSVC, MultiTaskSVCCV  # noqa: E402


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as c:
        with distributed.Client(c) as client:
            yield client


def test_the_units_run_on_the_cluster_with_the_same_results(heart, cluster):
    X, y = heart
    search = dict(Cs=(0.5, 5.0), mus=(1.0, 4.0), sigmas=(2.0, 4.0), task_column=1, cv=3)
    local = MultiTaskSVCCV(**search).fit(X, y)
    with parallel_backend("dask"):
        remote = MultiTaskSVCCV(dispatch="joblib", **search).fit(X, y)
    workers = cluster.run(lambda: 1)
    assert len(workers) == 2
    for key in ("mean_test_score", "split0_test_score", "split2_test_score", "rank_test_score"):
        assert np.array_equal(local.cv_results_[key], remote.cv_results_[key]), key
    assert np.array_equal(local.decision_function(X), remote.decision_function(X))


def test_grid_search_over_the_estimator_runs_there_too(heart, cluster):
    X, y = heart
    grid = {"C": [0.5, 5.0], "mu": [1.0, np.inf]}
    local = GridSearchCV(MultiTaskSVC(task_column=1, threads=1), grid, cv=3).fit(X, y)
    with parallel_backend("dask"):
        remote = GridSearchCV(MultiTaskSVC(task_column=1, threads=1), grid, cv=3, n_jobs=-1).fit(X, y)
    assert np.array_equal(local.cv_results_["mean_test_score"], remote.cv_results_["mean_test_score"])
    assert local.best_params_ == remote.best_params_
