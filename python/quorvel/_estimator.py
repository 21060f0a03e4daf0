"""MultiTaskSVC: the multi-task SVM as a scikit-learn classifier."""
import numbers

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin, clone
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import check_is_fitted

from . import _core

_KERNEL_TYPES = {"linear": 0, "rbf": 1}
_SOLVERS = ("fast", "exact")
# Task values must be integers that a double holds exactly.
_TASK_LIMIT = 2.0**53


class MultiTaskSVC(ClassifierMixin, BaseEstimator):
    """Binary multi-task SVM: one shared kernel, one task kernel, a bias per task.

    The decision value of a sample x of task t is

        f(x) = sum_i alpha_i y_i (Ks(x_i, x) + [task_i == t] Kt(x_i, x) / mu) + b_t

    over the training samples i, with 0 <= alpha_i <= C and, in every task,
    sum of y_i alpha_i = 0. ``classes_[1]`` is the positive class.

    Parameters
    ----------
    kernel : {'rbf', 'linear'}, default='rbf'
        The shared kernel Ks: Gaussian exp(-|a - b|^2 / (2 sigma^2)) or a.b.
    sigma : float or None, default=None
        Width of a Gaussian Ks; None means sqrt(d / 2) for d features (the
        task column not counted), LIBSVM's gamma = 1/d.
    task_kernel : {'rbf', 'linear'} or None, default=None
        The task kernel Kt; None means the same kind as ``kernel``.
    task_sigma : float or None, default=None
        Width of a Gaussian Kt; None means the shared kernel's width.
    mu : float, default=1.0
        The task kernel enters as Kt / mu: small mu lets every task differ
        more; ``float('inf')`` turns the task kernel off.
    C : float, default=1.0
        Box constraint on the multipliers.
    solver : {'fast', 'exact'}, default='fast'
        'fast' is the cached decomposition solver of quorvel_fast_mex,
        stopped once every task's maximal violation is within ``tol``.
        'exact' is the sequential minimal optimization of quorvel_mex: the
        same inputs give quorvel_mex's bits.
    tol : float, default=1e-3
        The fast solver's stopping tolerance (the exact solver has its own).
    threads : int or None, default=None
        Threads of training (either solver) and of ``predict``; None: the
        environment variable QUORVEL_THREADS, else every CPU the process may
        use. The results are the same bits for every count. Use 1 in
        parallel searches (``n_jobs``), so that the jobs do not compete.
    task_column : int or None, default=None
        The column of X that holds each sample's task, or None for one task.

    Why a task column: scikit-learn's own machinery (Pipeline, GridSearchCV,
    cross_val_score) splits and passes X alone to ``predict`` and ``score``,
    so the task of a sample must travel inside X to survive every split. The
    column is taken out of the features before training and prediction. Its
    values must be integers (any, e.g. -1 and 1, or 1970 and 2024); they are
    numbered 1 .. T in ascending order (``tasks_`` keeps the values, task t
    being ``tasks_[t - 1]``), and ``predict`` refuses a task value ``fit``
    has not seen.

    Attributes
    ----------
    classes_ : ndarray of shape (2,)
        The two labels; ``classes_[0]`` is trained as -1, ``classes_[1]`` as +1.
    tasks_ : ndarray of shape (T,)
        The task values in the order of the task ids (``[0]`` without a task column).
    n_features_in_ : int
        Columns of X, the task column included.
    alpha_, support_task_ids_, bias_, support_vectors_, support_labels_ :
        The model as quorvel_mex returns it: the support vectors'
        multipliers, task ids (1 .. T, as floats), one bias per task, the
        support vectors (features only) and their labels (-1 or +1).
    sigma_, task_sigma_ : float
        The kernel widths used.
    fit_info_ : dict or None
        The fast solver's account of the training (iterations, objective,
        max_violation, seconds, cache_hit_rate); None after the exact solver.
    """

    def __init__(
        self,
        kernel="rbf",
        sigma=None,
        task_kernel=None,
        task_sigma=None,
        mu=1.0,
        C=1.0,
        solver="fast",
        tol=1e-3,
        threads=None,
        task_column=None,
    ):
        self.kernel = kernel
        self.sigma = sigma
        self.task_kernel = task_kernel
        self.task_sigma = task_sigma
        self.mu = mu
        self.C = C
        self.solver = solver
        self.tol = tol
        self.threads = threads
        self.task_column = task_column

    def _more_tags(self):
        return {"binary_only": True}

    def fit(self, X, y):
        """Trains on X (task column included, when there is one) and labels y of two values."""
        self._check_parameters()
        # Validated on a fresh clone: nothing fitted lands on self before
        # the training is done (see _set_fitted).
        probe = clone(self)
        X, y = probe._validate_data(X, y, dtype=np.float64)
        check_classification_targets(y)
        classes, y_index = np.unique(y, return_inverse=True)
        if len(classes) != 2:
            count = "one class" if len(classes) == 1 else f"{len(classes)} classes"
            raise ValueError(f"MultiTaskSVC is a binary classifier: y must hold two classes, got {count}.")
        features, task_values = self._split_tasks(X)
        tasks, task_index = np.unique(task_values, return_inverse=True)
        d = features.shape[1]
        if d == 0:
            raise ValueError("X has no feature columns besides the task column.")
        sigma = float(np.sqrt(d / 2.0)) if self.sigma is None else float(self.sigma)
        task_sigma = sigma if self.task_sigma is None else float(self.task_sigma)
        labels = np.where(y_index == 1, 1.0, -1.0)
        task_ids = (task_index + 1).astype(np.int32)
        alpha, support_task_ids, bias, support_vectors, support_labels, _, fit_info = _core.fit(
            _aligned(features),
            labels,
            task_ids,
            len(tasks),
            self._kernel_types(),
            (sigma, task_sigma),
            float(self.mu),
            float(self.C),
            self.solver,
            float(self.tol),
            self._thread_count(),
        )
        validated = {k: v for k, v in vars(probe).items() if k in ("n_features_in_", "feature_names_in_")}
        self._set_fitted(
            classes_=classes,
            tasks_=tasks.astype(np.int64),
            sigma_=sigma,
            task_sigma_=task_sigma,
            alpha_=alpha,
            support_task_ids_=support_task_ids,
            bias_=bias,
            support_vectors_=support_vectors,
            support_labels_=support_labels,
            fit_info_=fit_info,
            **validated,
        )
        return self

    def _set_fitted(self, **fitted):
        """Sets every fitted attribute in one step, after the training.

        One dict update runs under the GIL as a whole, so two fits of this
        estimator at once leave one call's attributes, never one call's
        classes_ and tasks_ beside the other's model.
        """
        if "feature_names_in_" not in fitted:
            self.__dict__.pop("feature_names_in_", None)
        self.__dict__.update(fitted)

    def decision_function(self, X):
        """Decision values f(x); positive means ``classes_[1]``."""
        return _core.decision_function(*self._prediction_inputs(X))

    def predict(self, X):
        """The class of every row of X."""
        labels, _ = _core.predict(*self._prediction_inputs(X), threads=self._thread_count())
        return self.classes_[(labels > 0).astype(np.intp)]

    def _prediction_inputs(self, X):
        check_is_fitted(self)
        self._check_fitted_state()
        X = self._validate_data(X, dtype=np.float64, reset=False)
        features, task_values = self._split_tasks(X)
        index = np.searchsorted(self.tasks_, task_values)
        index = np.minimum(index, len(self.tasks_) - 1)
        unseen = self.tasks_[index] != task_values
        if np.any(unseen):
            raise ValueError(
                f"X holds task {_task_repr(task_values[unseen][0])}, which fit did not see "
                f"(tasks seen: {_task_list(self.tasks_)})."
            )
        return (
            _aligned(features),
            (index + 1).astype(np.int32),
            self._kernel_types(),
            (self.sigma_, self.task_sigma_),
            float(self.mu),
            self.alpha_,
            self.support_task_ids_,
            self.bias_,
            self.support_vectors_,
            self.support_labels_,
        )

    def _check_fitted_state(self):
        """A clear error when the fitted attributes cannot be a model fit made (a tampered pickle)."""
        classes = np.asarray(self.classes_)
        tasks = np.asarray(self.tasks_)
        problem = None
        if classes.ndim != 1 or len(classes) != 2:
            problem = f"classes_ must hold the two classes, it holds {classes.size}"
        elif tasks.ndim != 1 or tasks.size == 0:
            problem = f"tasks_ must be a list of at least one task, it holds {tasks.size}"
        elif tasks.dtype.kind not in "iu" or np.any(np.diff(tasks) <= 0):
            problem = "tasks_ must hold integers in ascending order, each once"
        elif np.ndim(self.bias_) != 1 or len(self.bias_) != len(tasks):
            problem = f"bias_ must hold one bias per task ({len(tasks)}), it holds {np.size(self.bias_)}"
        if problem is not None:
            raise ValueError(f"This MultiTaskSVC's fitted attributes do not fit together: {problem}. Fit it again.")

    def _split_tasks(self, X):
        """The features (X without its task column) and each row's task value."""
        if self.task_column is None:
            return X, np.zeros(X.shape[0])
        column = self.task_column
        if not -X.shape[1] <= column < X.shape[1]:
            raise ValueError(f"task_column {column} is out of range for X with {X.shape[1]} columns.")
        values = X[:, column]
        if np.any(values != np.floor(values)) or np.any(np.abs(values) >= _TASK_LIMIT):
            raise ValueError(
                f"The task column (column {column} of X) must hold integers below 2**53 in magnitude."
            )
        # A first or last task column leaves the features a view of X, which
        # the core reads in place; any other is taken out by a copy.
        column %= X.shape[1]
        if column == 0:
            return X[:, 1:], values
        if column == X.shape[1] - 1:
            return X[:, :-1], values
        return np.delete(X, column, axis=1), values

    def _thread_count(self):
        return 0 if self.threads is None else int(self.threads)

    def _kernel_types(self):
        task_kernel = self.kernel if self.task_kernel is None else self.task_kernel
        return (_KERNEL_TYPES[self.kernel], _KERNEL_TYPES[task_kernel])

    def _check_parameters(self):
        for name in ("kernel", "task_kernel"):
            value = getattr(self, name)
            if not (value is None and name == "task_kernel") and value not in _KERNEL_TYPES:
                raise ValueError(f"{name} must be 'rbf' or 'linear', got {value!r}.")
        for name in ("sigma", "task_sigma"):
            value = getattr(self, name)
            if value is not None and not (_is_real(value) and 0 < value < np.inf):
                raise ValueError(f"{name} must be None or a finite number above 0, got {value!r}.")
        for name in ("mu", "C"):
            value = getattr(self, name)
            if not (_is_real(value) and value > 0):
                raise ValueError(f"{name} must be a number above 0 (inf allowed), got {value!r}.")
        if self.solver not in _SOLVERS:
            raise ValueError(f"solver must be 'fast' or 'exact', got {self.solver!r}.")
        if not (_is_real(self.tol) and 0 < self.tol < np.inf):
            raise ValueError(f"tol must be a finite number above 0, got {self.tol!r}.")
        if self.threads is not None and not (_is_integer(self.threads) and 1 <= self.threads <= 1024):
            raise ValueError(f"threads must be None or an integer from 1 to 1024, got {self.threads!r}.")
        if self.task_column is not None and not _is_integer(self.task_column):
            raise ValueError(f"task_column must be None or a column index, got {self.task_column!r}.")


def _is_real(value):
    return isinstance(value, numbers.Real) and not isinstance(value, bool)


def _is_integer(value):
    return isinstance(value, numbers.Integral) and not isinstance(value, bool)


def _aligned(a):
    """a itself when its data are aligned (NumPy's usual case), else an aligned copy."""
    return np.require(a, requirements="A")


def _task_repr(value):
    return repr(int(value)) if value == np.floor(value) else repr(float(value))


def _task_list(tasks):
    return "[" + ", ".join(_task_repr(t) for t in tasks) + "]"
