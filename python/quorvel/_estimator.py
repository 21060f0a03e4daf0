"""MultiTaskSVC: the multi-task SVM as a scikit-learn classifier."""
import numbers

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import check_is_fitted

from . import _core
from ._widths import resolve_gamma, sigma_from_gamma

_KERNEL_TYPES = {"linear": 0, "rbf": 1}
_SOLVERS = ("fast", "exact")
_GAMMA_WORDS = ("scale", "auto")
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
        task column not counted), LIBSVM's gamma = 1/d. Give sigma or gamma,
        not both.
    gamma : {'scale', 'auto'} or float or None, default=None
        The same width in LIBSVM's and scikit-learn's terms, Ks = exp(-gamma
        |a - b|^2), gamma = 1 / (2 sigma^2): 'scale' is 1 / (d * X.var()),
        'auto' 1 / d, as in scikit-learn's SVC, over the d feature columns
        (the task column left out). gamma = 1 / (2 s s) trains the same bits
        as sigma = s (where two widths round to that one gamma, about one
        width in a hundred, the nearer to 1 / (2 gamma) is taken).
    task_kernel : {'rbf', 'linear'} or None, default=None
        The task kernel Kt; None means the same kind as ``kernel``.
    task_sigma : float or None, default=None
        Width of a Gaussian Kt; None means the shared kernel's width. Give
        task_sigma or task_gamma, not both.
    task_gamma : {'scale', 'auto'} or float or None, default=None
        The task kernel's width as a gamma, read as ``gamma`` is.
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
    gamma_, task_gamma_ : float
        The same widths as gammas: the one given ('scale' and 'auto' worked
        out), else 1 / (2 sigma^2).
    fit_info_ : dict or None
        The fast solver's account of the training (iterations, objective,
        max_violation, seconds, cache_hit_rate); None after the exact solver.
    """

    def __init__(
        self,
        kernel="rbf",
        sigma=None,
        gamma=None,
        task_kernel=None,
        task_sigma=None,
        task_gamma=None,
        mu=1.0,
        C=1.0,
        solver="fast",
        tol=1e-3,
        threads=None,
        task_column=None,
    ):
        self.kernel = kernel
        self.sigma = sigma
        self.gamma = gamma
        self.task_kernel = task_kernel
        self.task_sigma = task_sigma
        self.task_gamma = task_gamma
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
        X, y = self._validate_data(X, y, dtype=np.float64)
        check_classification_targets(y)
        self.classes_, y_index = np.unique(y, return_inverse=True)
        if len(self.classes_) != 2:
            count = "one class" if len(self.classes_) == 1 else f"{len(self.classes_)} classes"
            raise ValueError(f"MultiTaskSVC is a binary classifier: y must hold two classes, got {count}.")
        features, task_values = self._split_tasks(X)
        tasks, task_index = np.unique(task_values, return_inverse=True)
        self.tasks_ = tasks.astype(np.int64)
        d = features.shape[1]
        if d == 0:
            raise ValueError("X has no feature columns besides the task column.")
        self.sigma_, self.gamma_ = _width("gamma", self.sigma, self.gamma, features, float(np.sqrt(d / 2.0)))
        self.task_sigma_, self.task_gamma_ = _width(
            "task_gamma", self.task_sigma, self.task_gamma, features, self.sigma_
        )
        labels = np.where(y_index == 1, 1.0, -1.0)
        task_ids = (task_index + 1).astype(np.int32)
        (
            self.alpha_,
            self.support_task_ids_,
            self.bias_,
            self.support_vectors_,
            self.support_labels_,
            _,
            self.fit_info_,
        ) = _core.fit(
            _aligned(features),
            labels,
            task_ids,
            len(self.tasks_),
            self._kernel_types(),
            (self.sigma_, self.task_sigma_),
            float(self.mu),
            float(self.C),
            self.solver,
            float(self.tol),
            self._thread_count(),
        )
        return self

    def decision_function(self, X):
        """Decision values f(x); positive means ``classes_[1]``."""
        return _core.decision_function(*self._prediction_inputs(X))

    def predict(self, X):
        """The class of every row of X."""
        labels, _ = _core.predict(*self._prediction_inputs(X), threads=self._thread_count())
        return self.classes_[(labels > 0).astype(np.intp)]

    def _prediction_inputs(self, X):
        check_is_fitted(self)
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
        for sigma, gamma in (("sigma", "gamma"), ("task_sigma", "task_gamma")):
            value = getattr(self, gamma)
            if not (value is None or _is_gamma_word(value) or (_is_real(value) and 0 < value < np.inf)):
                raise ValueError(
                    f"{gamma} must be None, 'scale', 'auto' or a finite number above 0, got {value!r}."
                )
            if value is not None and getattr(self, sigma) is not None:
                raise ValueError(
                    f"Give {sigma} or {gamma}, not both ({gamma} = 1 / (2 {sigma}**2)); "
                    f"got {sigma}={getattr(self, sigma)!r} and {gamma}={value!r}."
                )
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


def _width(name, sigma, gamma, features, default):
    """The width sigma given as sigma, as gamma (the parameter name) or by default, and the same as a gamma."""
    if gamma is None:
        sigma = default if sigma is None else float(sigma)
        return sigma, 0.5 / (sigma * sigma)
    gamma = resolve_gamma(gamma, features)
    sigma = sigma_from_gamma(gamma)
    if sigma is None:
        raise ValueError(f"{name}={gamma!r} gives no Gaussian width: 1 / (2 {name}) is out of the doubles' range.")
    return sigma, gamma


def _is_gamma_word(value):
    return isinstance(value, str) and value in _GAMMA_WORDS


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
