"""MultiTaskSVCCV: MultiTaskSVC with C, mu and the widths chosen by
cross-validation, every (C, mu) of one width pair solved at once."""
import numbers
import time

import numpy as np
from joblib import Parallel, delayed
from scipy.stats import rankdata
from sklearn.base import BaseEstimator, ClassifierMixin
from sklearn.model_selection import check_cv
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import check_is_fitted

from . import _core
from ._estimator import MultiTaskSVC, _aligned, _is_integer, _is_real


class MultiTaskSVCCV(ClassifierMixin, BaseEstimator):
    """MultiTaskSVC cross-validated over lists of C, mu and widths, in the
    form of scikit-learn's LogisticRegressionCV.

    For each pair of widths the kernel values of all rows are computed once
    and every fold's training at every (C, mu) reads them, each started from
    its neighbour's solution and stopped by the fast solver's rule, so each
    is the model a MultiTaskSVC(solver='fast') trained on the fold reaches,
    within ``tol``. The best parameters (the highest mean accuracy, the
    first of the order of ``cv_results_['params']`` on a tie) are refit on
    all rows.

    Parameters
    ----------
    Cs, mus : sequences of floats above 0 (inf allowed)
        The values of C and mu searched.
    sigmas : sequence of floats above 0 or None, default=None
        The widths of a Gaussian shared kernel; None: [sqrt(d / 2)].
    task_sigmas : sequence or None, default=None
        The widths of a Gaussian task kernel searched with every sigma;
        None: each combination's own sigma.
    kernel, task_kernel, tol, task_column :
        As MultiTaskSVC's.
    cv : int, cross-validation generator or iterable, default=5
        As GridSearchCV's (StratifiedKFold for an int); its test sets must
        partition the rows, as every k-fold splitter's do.
    scoring : None or 'accuracy', default=None
        Mean accuracy over the held-out rows of each fold.
    refit : bool, default=True
        Train ``best_estimator_`` on all rows with the best parameters.
    n_jobs : int or None, default=None
        With dispatch='threads': threads of the search and the refit (None
        or -1: every CPU). With dispatch='joblib': joblib's n_jobs. The
        results are the same bits for every count and either dispatch.
    dispatch : {'threads', 'joblib'}, default='threads'
        'threads': one call per width pair, every fold and (C, mu) of it on
        this process's threads, the kernel values computed once for all
        folds. 'joblib': a unit per width pair and fold, each on one
        thread, through joblib.Parallel, so that under
        ``joblib.parallel_backend('dask')`` the units run on a
        dask.distributed cluster (each unit computes the pair's kernel
        values itself).
    cache_mb : float, default=1000
        Memory for the kept kernel values of one width pair, in megabytes.

    Attributes
    ----------
    cv_results_ : dict of arrays, in GridSearchCV's format
    best_params_, best_score_, best_index_, best_estimator_, classes_, n_features_in_
    """

    def __init__(
        self,
        Cs=(0.1, 1.0, 10.0),
        mus=(1.0,),
        sigmas=None,
        task_sigmas=None,
        kernel="rbf",
        task_kernel=None,
        cv=5,
        scoring=None,
        refit=True,
        n_jobs=None,
        tol=1e-3,
        cache_mb=1000.0,
        task_column=None,
        dispatch="threads",
    ):
        self.Cs = Cs
        self.mus = mus
        self.sigmas = sigmas
        self.task_sigmas = task_sigmas
        self.kernel = kernel
        self.task_kernel = task_kernel
        self.cv = cv
        self.scoring = scoring
        self.refit = refit
        self.n_jobs = n_jobs
        self.tol = tol
        self.cache_mb = cache_mb
        self.task_column = task_column
        self.dispatch = dispatch

    def _more_tags(self):
        return {"binary_only": True}

    def fit(self, X, y):
        """Cross-validates every combination on X (task column included) and y, then refits the best."""
        self._check_parameters()
        X, y = self._validate_data(X, y, dtype=np.float64)
        check_classification_targets(y)
        classes, y_index = np.unique(y, return_inverse=True)
        if len(classes) != 2:
            count = "one class" if len(classes) == 1 else f"{len(classes)} classes"
            raise ValueError(f"MultiTaskSVCCV is a binary classifier: y must hold two classes, got {count}.")
        template = self._template()
        features, task_values = template._split_tasks(X)
        tasks, task_index = np.unique(task_values, return_inverse=True)
        if features.shape[1] == 0:
            raise ValueError("X has no feature columns besides the task column.")
        folds = self._folds(X, y)
        labels = np.where(y_index == 1, 1.0, -1.0)
        task_ids = (task_index + 1).astype(np.int32)
        d = features.shape[1]
        sigmas = [float(np.sqrt(d / 2.0))] if self.sigmas is None else [float(s) for s in self.sigmas]
        task_sigmas = [None] if self.task_sigmas is None else [float(s) for s in self.task_sigmas]
        Cs, mus = [float(c) for c in self.Cs], [float(m) for m in self.mus]
        K = int(folds.max())
        pairs = [(sigma, task_sigma) for task_sigma in task_sigmas for sigma in sigmas]
        inputs = (_aligned(features), labels, task_ids, len(tasks), template._kernel_types())
        started = time.perf_counter()
        if self.dispatch == "joblib":
            units = [(p, f) for p in range(len(pairs)) for f in range(1, K + 1)]
            parts = Parallel(n_jobs=self.n_jobs)(
                delayed(_grid_unit)(*inputs, _widths(pairs[p]), mus, Cs, folds, float(self.tol), 1,
                                    float(self.cache_mb), f)
                for p, f in units
            )
            grids = [sum(part["wrong"] for (p, _), part in zip(units, parts) if p == q) for q in range(len(pairs))]
        else:
            parts = [
                _grid_unit(*inputs, _widths(pair), mus, Cs, folds, float(self.tol), self._threads(),
                           float(self.cache_mb), 0)
                for pair in pairs
            ]
            grids = [part["wrong"] for part in parts]
        elapsed = (time.perf_counter() - started) / (len(pairs) * len(Cs) * len(mus) * K)
        tested = parts[0]["tested"].sum(axis=1)  # each fold's held-out rows
        params, scores, seconds = [], [], []
        for (sigma, task_sigma), grid in zip(pairs, grids):
            wrong = grid.sum(axis=3)  # C x mu x fold
            for m, mu in enumerate(mus):
                for c, C in enumerate(Cs):
                    params.append({"C": C, "mu": mu, "sigma": sigma, "task_sigma": task_sigma})
                    scores.append(1.0 - wrong[c, m, :] / np.maximum(tested, 1.0))
                    seconds.append(elapsed)
        self.cv_results_ = _results(params, np.array(scores), np.array(seconds), K)
        self.best_index_ = int(np.flatnonzero(self.cv_results_["rank_test_score"] == 1)[0])
        self.best_params_ = params[self.best_index_]
        self.best_score_ = float(self.cv_results_["mean_test_score"][self.best_index_])
        self.classes_ = classes
        if self.refit:
            self.best_estimator_ = self._template(**self.best_params_).fit(X, y)
        return self

    def decision_function(self, X):
        """The best estimator's decision values."""
        return self._best().decision_function(X)

    def predict(self, X):
        """The best estimator's classes."""
        return self._best().predict(X)

    def _best(self):
        check_is_fitted(self)
        if not self.refit:
            raise AttributeError("refit=False: there is no best_estimator_ to predict with.")
        return self.best_estimator_

    def _template(self, **params):
        return MultiTaskSVC(
            kernel=self.kernel, task_kernel=self.task_kernel, solver="fast", tol=self.tol,
            threads=None if self._threads() == 0 else self._threads(), task_column=self.task_column, **params,
        )

    def _threads(self):
        return 0 if self.n_jobs is None or self.n_jobs == -1 else int(self.n_jobs)

    def _folds(self, X, y):
        """The fold (1 .. K) of every row from the cv's splits, which must partition the rows."""
        n = X.shape[0]
        folds = np.zeros(n, dtype=np.int32)
        splits = list(check_cv(self.cv, y, classifier=True).split(X, y))
        for f, (train, test) in enumerate(splits):
            if np.any(folds[test] != 0) or len(train) + len(test) != n:
                raise ValueError(
                    "cv must split the rows into folds whose test sets partition them (as KFold, "
                    "StratifiedKFold or GroupKFold do)."
                )
            folds[test] = f + 1
        if np.any(folds == 0):
            raise ValueError("cv must put every row in one test set.")
        return folds

    def _check_parameters(self):
        for name in ("Cs", "mus"):
            values = getattr(self, name)
            if not (np.ndim(values) == 1 and len(values) > 0 and all(_is_real(v) and v > 0 for v in values)):
                raise ValueError(f"{name} must be a non-empty sequence of numbers above 0, got {values!r}.")
        for name in ("sigmas", "task_sigmas"):
            values = getattr(self, name)
            if values is not None and not (
                np.ndim(values) == 1 and len(values) > 0 and all(_is_real(v) and 0 < v < np.inf for v in values)
            ):
                raise ValueError(f"{name} must be None or a non-empty sequence of finite numbers above 0.")
        if self.dispatch not in ("threads", "joblib"):
            raise ValueError(f"dispatch must be 'threads' or 'joblib', got {self.dispatch!r}.")
        if self.scoring not in (None, "accuracy"):
            raise ValueError(f"scoring must be None or 'accuracy', got {self.scoring!r}.")
        if self.n_jobs is not None and not (_is_integer(self.n_jobs) and (self.n_jobs == -1 or 1 <= self.n_jobs <= 1024)):
            raise ValueError(f"n_jobs must be None, -1 or an integer from 1 to 1024, got {self.n_jobs!r}.")
        if not (_is_real(self.cache_mb) and 0 <= self.cache_mb < np.inf):
            raise ValueError(f"cache_mb must be a finite number of 0 or more, got {self.cache_mb!r}.")
        self._template()._check_parameters()


def _widths(pair):
    sigma, task_sigma = pair
    return (sigma, sigma if task_sigma is None else task_sigma)


def _grid_unit(X, y, task_ids, task_count, kernel_types, widths, mus, Cs, folds, tol, threads, cache_mb, fold):
    """One call of the grid: every fold (fold 0) or fold alone; a unit of joblib's. The arrays are aligned
    again: a worker process may receive them unaligned."""
    return _core.grid(_aligned(X), _aligned(y), _aligned(task_ids), task_count, kernel_types, widths, mus, Cs,
                      _aligned(folds), tol=tol, threads=threads, cache_mb=cache_mb, only_fold=fold)


def _results(params, scores, seconds, K):
    """GridSearchCV's cv_results_ from the per-fold scores (one row per combination)."""
    results = {
        "mean_fit_time": seconds,
        "std_fit_time": np.zeros(len(params)),
        "mean_score_time": np.zeros(len(params)),
        "std_score_time": np.zeros(len(params)),
    }
    for key in ("C", "mu", "sigma", "task_sigma"):
        column = np.ma.MaskedArray(np.empty(len(params), dtype=object), mask=False)
        column[:] = [p[key] for p in params]
        results[f"param_{key}"] = column
    results["params"] = params
    for f in range(K):
        results[f"split{f}_test_score"] = scores[:, f]
    results["mean_test_score"] = scores.mean(axis=1)
    results["std_test_score"] = scores.std(axis=1)
    results["rank_test_score"] = rankdata(-results["mean_test_score"], method="min").astype(np.int32)
    return results
