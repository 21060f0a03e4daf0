"""MultiTaskSVC: the multi-task SVM as a scikit-learn classifier."""
import numbers
from concurrent.futures import FIRST_EXCEPTION, ThreadPoolExecutor, wait

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin, clone
from sklearn.utils.class_weight import compute_class_weight
from sklearn.utils.metaestimators import available_if
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import check_is_fitted

from . import _core
from ._probability import couple, fit_sigmoid, sigmoid
from ._widths import resolve_gamma, sigma_from_gamma

_KERNEL_TYPES = {"linear": 0, "rbf": 1}
_SOLVERS = ("fast", "exact")
_GAMMA_WORDS = ("scale", "auto")
# The internal cross-validation of probability=True, as LIBSVM's -b 1.
_PROBABILITY_FOLDS = 5
# A task has a sigmoid of its own when its cross-validated decision values
# hold this many rows of each class of the model; else it takes the one
# fitted on every task's values.
_ROWS_FOR_OWN_SIGMOID = 10
# The pairs of one-vs-one train side by side on Python threads (the core
# lets the GIL go) when their rows hold this many bytes of features in all;
# below it the threads cost more than they save (wine's three pairs of 83
# rows: 0.1 ms one after another, 0.5 ms side by side). Measured in
# bench/README.md ("The pairs side by side").
_BYTES_FOR_SIDE_BY_SIDE = 256 * 1024
# Pairs trained at once hold at most about this many bytes of features
# between them, each pair taking an equal share of the threads: big pairs
# at once thrash the shared cache (45 pairs of 2000 Fashion-MNIST rows,
# 12.5 MB each, on 15 cores: 535 ms 15 at a time on a thread each, 274 ms
# 5 at a time on 3 threads each, 614 ms one at a time on all 15).
_BYTES_AT_ONCE = 64 * 1024 * 1024
# And one pair at once for every this many bytes of the largest pair: small
# pairs spend a good part of their time in Python, which one thread runs at
# a time (digits' 45 pairs of 251 rows, 128 kB each: 9.8 ms 15 at a time,
# 6.0 ms 4 at a time, 12.2 ms one at a time).
_BYTES_PER_PAIR_AT_ONCE = 24 * 1024
# Task values must be integers that a double holds exactly.
_TASK_LIMIT = 2.0**53


class MultiTaskSVC(ClassifierMixin, BaseEstimator):
    """Multi-task SVM: one shared kernel, one task kernel, a bias per task.

    The decision value of a sample x of task t is

        f(x) = sum_i alpha_i y_i (Ks(x_i, x) + [task_i == t] Kt(x_i, x) / mu) + b_t

    over the training samples i, with 0 <= alpha_i <= C_i and, in every task,
    sum of y_i alpha_i = 0. ``classes_[1]`` is the positive class. C_i is C
    times the sample's weight (``sample_weight`` of ``fit``) times its
    class's (``class_weight``), as in scikit-learn's SVC; without weights it
    is C.

    More than two classes are trained one-vs-one, as SVC and LIBSVM do: one
    such binary model for every pair of classes, over the rows of those two
    classes (a task without rows of both keeps no multipliers in that
    model), side by side on the threads (``threads`` shared out, each pair
    on some of them) or, for a small problem, one after another on all of
    them (the model is the same bits either way); ``predict`` takes the class
    with the most votes of the pairs, ties going to the class that comes
    first in ``classes_``.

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
        Box constraint on the multipliers (before the weights).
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
    class_weight : dict, 'balanced' or None, default=None
        A weight per class that multiplies C for the samples of that class,
        as SVC's: a dict ``{class: weight}`` (classes not named weigh 1;
        weights finite and above 0), or 'balanced', n / (2 * n_class) with
        the counts over every task together, which gives each class the same
        total weight. Needs ``solver='fast'`` unless the weights come out
        equal for every sample.
    decision_function_shape : {'ovr', 'ovo'}, default='ovr'
        With more than two classes, ``decision_function`` gives a column per
        class ('ovr', votes plus a confidence, SVC's) or per pair ('ovo').
    probability : bool, default=False
        Whether ``fit`` also fits class probabilities (then
        ``predict_proba`` and ``predict_log_proba``), as SVC's
        ``probability=True`` and LIBSVM's -b 1: Platt's sigmoid on decision
        values from a 5-fold cross-validation inside ``fit`` (folds drawn
        per task and class), fitted by the Newton method of Lin, Lin and
        Weng (2007); one sigmoid per task where the task's values hold 10
        rows or more of each class, the sigmoid of all tasks' values for the
        others; more classes by the pairwise coupling of Wu, Lin and Weng
        (2004), as LIBSVM. It trains each model five more times.
    random_state : int, default=0
        The seed of the cross-validation folds of ``probability=True``: the
        same call gives the same probabilities.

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
    classes_ : ndarray of shape (n_classes,)
        The labels, sorted; with two, ``classes_[0]`` is trained as -1 and
        ``classes_[1]`` as +1.
    pairs_ : list of (i, j), only with more than two classes
        The pairs of class indices i < j of the one-vs-one models, in the
        order of SVC's: (0, 1), (0, 2), ..., (1, 2), ...; class i is the +1
        of its model.
    tasks_ : ndarray of shape (T,)
        The task values in the order of the task ids (``[0]`` without a task column).
    n_features_in_ : int
        Columns of X, the task column included.
    alpha_, support_task_ids_, bias_, support_vectors_, support_labels_ :
        The model as quorvel_mex returns it: the support vectors'
        multipliers, task ids (1 .. T, as floats), one bias per task, the
        support vectors (features only) and their labels (-1 or +1); with
        more than two classes, lists of these, one per pair of ``pairs_``.
    sigma_, task_sigma_ : float
        The kernel widths used.
    gamma_, task_gamma_ : float
        The same widths as gammas: the one given ('scale' and 'auto' worked
        out), else 1 / (2 sigma^2).
    fit_info_ : dict, list of dict or None
        The fast solver's account of the training (iterations, objective,
        max_violation, seconds, cache_hit_rate), one per pair with more than
        two classes; None after the exact solver.
    prob_a_, prob_b_ : ndarray of shape (n_models, T), only with probability=True
        Each model's sigmoid 1 / (1 + exp(A f + B)) for each task (the
        binary model, or the pairs of ``pairs_``): the probability of the
        model's +1 class.
    class_weight_ : ndarray of shape (n_classes,)
        The weight of each class of ``classes_`` (ones without ``class_weight``).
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
        class_weight=None,
        decision_function_shape="ovr",
        probability=False,
        random_state=0,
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
        self.class_weight = class_weight
        self.decision_function_shape = decision_function_shape
        self.probability = probability
        self.random_state = random_state

    def _more_tags(self):
        # Zero weights leave rows out, but scikit-learn's check also shuffles
        # the rows, and a solver stopped within tol takes another path to
        # another point within tol (test_estimator.py holds the identity at
        # a tight tol). The exact solver refuses unequal weights.
        xfail = {"check_sample_weights_invariance": "equal within tol, not to 1e-7 after the rows are shuffled"}
        if self.solver == "exact":
            for check in ("check_sample_weights_not_overwritten", "check_class_weight_classifiers"):
                xfail[check] = "the exact solver takes no unequal weights"
        return {"_xfail_checks": xfail}

    def fit(self, X, y, sample_weight=None):
        """Trains on X (task column included, when there is one) and labels y of two classes or more.

        sample_weight : array of shape (n_samples,), a number or None
            Each sample's weight, multiplying C for it (times its class's
            weight): finite and 0 or more; a sample of weight 0 is left out,
            as SVC does. Weights that differ between samples need
            ``solver='fast'``; equal ones scale C.
        """
        self._check_parameters()
        # Trained on a fresh clone: nothing fitted lands on self before the
        # training is done, and then all of it at once (see _set_fitted).
        probe = clone(self)
        probe._fit(X, y, sample_weight)
        self._set_fitted(**{k: v for k, v in vars(probe).items() if _is_fitted_name(k)})
        return self

    def _fit(self, X, y, sample_weight):
        """fit's work, setting the fitted attributes on self (a clone of the caller's estimator)."""
        X, y = self._validate_data(X, y, dtype=np.float64)
        check_classification_targets(y)
        self.classes_, y_index = np.unique(y, return_inverse=True)
        if len(self.classes_) < 2:
            raise ValueError("MultiTaskSVC needs y of two classes or more, got one class.")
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
        task_ids = (task_index + 1).astype(np.int32)
        self.class_weight_ = self._class_weights(y)
        weights = _row_weights(sample_weight, self.class_weight_[y_index], X.shape[0])
        C = float(self.C)
        if weights is not None:
            keep = weights > 0
            if not np.all(keep):
                features, y_index, task_ids, weights = features[keep], y_index[keep], task_ids[keep], weights[keep]
                if np.all(y_index == y_index[0]):
                    raise ValueError(
                        f"sample_weight leaves rows of one class only ({self.classes_[y_index[0]]!r}) with a "
                        "weight above 0: MultiTaskSVC needs rows of two classes or more."
                    )
            if np.all(weights == weights[0]):
                # Equal weights are one C: the exact solver's problem too.
                C, weights = C * float(weights[0]), None
            elif self.solver == "exact":
                raise ValueError(
                    "sample_weight and class_weight need solver='fast' when the weights differ between "
                    "samples: the exact solver keeps one C for every sample."
                )
        if len(self.classes_) == 2:
            model, self.fit_info_ = self._fit_pair(features, y_index == 1, task_ids, C, weights)
            (self.alpha_, self.support_task_ids_, self.bias_, self.support_vectors_, self.support_labels_) = model
            if self.probability:
                a, b = self._fit_sigmoids(features, y_index == 1, task_ids, C, weights)
                self.prob_a_, self.prob_b_ = a[None, :], b[None, :]
            return self
        # One-vs-one, as SVC: a binary model for every pair of classes i < j
        # over the rows of those two, class i trained as +1.
        self.pairs_ = [(i, j) for i in range(len(self.classes_)) for j in range(i + 1, len(self.classes_))]
        pair_rows = [np.flatnonzero((y_index == i) | (y_index == j)) for i, j in self.pairs_]

        def train(p, threads, stop):
            rows = pair_rows[p]
            pair = (features[rows], y_index[rows] == self.pairs_[p][0], task_ids[rows], C,
                    None if weights is None else weights[rows])
            model, info = self._fit_pair(*pair, threads=threads, stop=stop)
            return model, info, self._fit_sigmoids(*pair, threads=threads, stop=stop) if self.probability else None

        sizes = [len(rows) * features.shape[1] * features.itemsize for rows in pair_rows]
        models, infos, sigmoids = zip(*_train_pairs(train, sizes, self._thread_count()))
        (self.alpha_, self.support_task_ids_, self.bias_, self.support_vectors_, self.support_labels_) = (
            list(part) for part in zip(*models)
        )
        self.fit_info_ = None if self.solver == "exact" else list(infos)
        if self.probability:
            self.prob_a_ = np.array([a for a, _ in sigmoids])
            self.prob_b_ = np.array([b for _, b in sigmoids])
        return self

    def _fit_sigmoids(self, features, positive, task_ids, C, weights, threads=None, stop=None):
        """Each task's sigmoid (A and B, one per task) of one binary model.

        The decision values come from models trained on four fifths of the
        rows and evaluated on the fifth left out, the folds drawn within
        each task and class from random_state. A fold whose training rows
        hold one class only gives +1 or -1, as LIBSVM.
        """
        rng = np.random.default_rng(self.random_state)
        fold = np.empty(len(positive), dtype=np.intp)
        strata = task_ids * 2 + positive
        for stratum in np.unique(strata):
            rows = rng.permutation(np.flatnonzero(strata == stratum))
            fold[rows] = (np.arange(len(rows)) + rng.integers(_PROBABILITY_FOLDS)) % _PROBABILITY_FOLDS
        values = np.zeros(len(positive))
        for k in range(_PROBABILITY_FOLDS):
            test, train = fold == k, fold != k
            if not np.any(test) or not np.any(train):
                continue
            if np.all(positive[train]) or not np.any(positive[train]):
                values[test] = 1.0 if positive[train][0] else -1.0
                continue
            model, _ = self._fit_pair(
                features[train], positive[train], task_ids[train], C, None if weights is None else weights[train],
                threads, stop,
            )
            head = (_aligned(features[test]), task_ids[test], self._kernel_types(),
                    (self.sigma_, self.task_sigma_), float(self.mu))
            values[test] = _core.decision_function(
                *head, *model, threads=self._thread_count() if threads is None else threads
            )
        shared = fit_sigmoid(values, positive)
        a, b = np.full(len(self.tasks_), shared[0]), np.full(len(self.tasks_), shared[1])
        for t in range(len(self.tasks_)):
            rows = task_ids == t + 1
            n_positive = np.count_nonzero(positive[rows])
            if min(n_positive, np.count_nonzero(rows) - n_positive) >= _ROWS_FOR_OWN_SIGMOID:
                a[t], b[t] = fit_sigmoid(values[rows], positive[rows])
        return a, b

    def _has_probability(self):
        if not self.probability:
            raise AttributeError("predict_proba needs probability=True when the model is trained.")
        return True

    @available_if(_has_probability)
    def predict_proba(self, X):
        """The probability of each class of ``classes_`` for every row of X (probability=True)."""
        check_is_fitted(self, "prob_a_")
        head = self._prediction_head(X)
        task = head[1] - 1
        if len(self.classes_) == 2:
            f = _core.decision_function(*head, *self._model(), threads=self._thread_count())
            p = np.clip(sigmoid(f, self.prob_a_[0, task], self.prob_b_[0, task]), 1e-7, 1.0 - 1e-7)
            return np.column_stack([1.0 - p, p])
        values = self._pair_values(head)
        pair_probability = np.empty_like(values)
        for p in range(len(self.pairs_)):
            pair_probability[:, p] = sigmoid(values[:, p], self.prob_a_[p, task], self.prob_b_[p, task])
        return couple(self.pairs_, pair_probability, len(self.classes_))

    @available_if(_has_probability)
    def predict_log_proba(self, X):
        """The log of predict_proba."""
        return np.log(self.predict_proba(X))

    def _fit_pair(self, features, positive, task_ids, C, weights, threads=None, stop=None):
        """One binary model (rows where positive is True as +1) and the fast solver's account.

        threads: the core's thread count (None: the estimator's); stop: None
        or a _core.StopFlag that stops the training once set.
        """
        *model, _, info = _core.fit(
            _aligned(features),
            np.where(positive, 1.0, -1.0),
            task_ids,
            len(self.tasks_),
            self._kernel_types(),
            (self.sigma_, self.task_sigma_),
            float(self.mu),
            C,
            self.solver,
            float(self.tol),
            self._thread_count() if threads is None else threads,
            sample_weight=weights,
            stop=stop,
        )
        return tuple(model), info

    def _set_fitted(self, **fitted):
        """Sets every fitted attribute in one step, after the training.

        One dict update runs under the GIL as a whole, so two fits of this
        estimator at once leave one call's attributes, never one call's
        classes_ and tasks_ beside the other's model. Attributes of an
        earlier fit that this one does not set (pairs_ of a fit of more
        classes, say) go in the same step.
        """
        state = {k: v for k, v in self.__dict__.items() if not _is_fitted_name(k)}
        state.update(fitted)
        self.__dict__ = state

    def decision_function(self, X):
        """Decision values. Two classes: f(x), positive means ``classes_[1]``.

        More classes: with ``decision_function_shape='ovo'`` one column per
        pair of ``pairs_``, positive meaning its first class (as SVC's);
        with 'ovr' one column per class, its votes plus a confidence below
        1/3 in size from the pairs' values (SVC's 'ovr' shape), so that the
        largest is ``predict``'s class save where votes tie.
        """
        head = self._prediction_head(X)
        if len(self.classes_) == 2:
            return _core.decision_function(*head, *self._model(), threads=self._thread_count())
        values = self._pair_values(head)
        if self.decision_function_shape == "ovo":
            return values
        votes, confidence = self._votes(values)
        return votes + confidence / (3 * (np.abs(confidence) + 1))

    def predict(self, X):
        """The class of every row of X; with more classes, the most votes of the pairs, ties to the first."""
        head = self._prediction_head(X)
        if len(self.classes_) == 2:
            labels, _ = _core.predict(*head, *self._model(), threads=self._thread_count())
            return self.classes_[(labels > 0).astype(np.intp)]
        votes, _ = self._votes(self._pair_values(head))
        return self.classes_[np.argmax(votes, axis=1)]

    def _model(self, p=None):
        """The five model arrays of the binary model, or of pair p."""
        parts = (self.alpha_, self.support_task_ids_, self.bias_, self.support_vectors_, self.support_labels_)
        return parts if p is None else tuple(part[p] for part in parts)

    def _pair_values(self, head):
        """Every pair's decision values, one column per pair."""
        values = np.empty((head[0].shape[0], len(self.pairs_)))
        for p in range(len(self.pairs_)):
            values[:, p] = _core.decision_function(*head, *self._model(p), threads=self._thread_count())
        return values

    def _votes(self, values):
        """Each class's votes (a pair's value above 0 votes for its first class) and summed confidence."""
        votes = np.zeros((values.shape[0], len(self.classes_)))
        confidence = np.zeros_like(votes)
        for p, (i, j) in enumerate(self.pairs_):
            first = values[:, p] > 0
            votes[:, i] += first
            votes[:, j] += ~first
            confidence[:, i] += values[:, p]
            confidence[:, j] -= values[:, p]
        return votes, confidence

    def _prediction_head(self, X):
        """The inputs of a prediction before the model's: features, task ids and kernels."""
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
        # A first or last task column leaves the features a view of X, which
        # the core reads in place; any other is taken out by a copy.
        column %= X.shape[1]
        if column == 0:
            return X[:, 1:], values
        if column == X.shape[1] - 1:
            return X[:, :-1], values
        return np.delete(X, column, axis=1), values

    def _check_fitted_state(self):
        """A clear error when the fitted attributes cannot be a model fit made (a tampered pickle)."""
        classes = np.asarray(self.classes_)
        tasks = np.asarray(self.tasks_)
        pairs = getattr(self, "pairs_", None)
        biases = [self.bias_] if classes.ndim == 1 and len(classes) == 2 else self.bias_
        problem = None
        if classes.ndim != 1 or len(classes) < 2:
            problem = f"classes_ must hold two classes or more, it holds {classes.size}"
        elif len(classes) > 2 and (pairs is None or len(pairs) != len(classes) * (len(classes) - 1) // 2):
            problem = f"pairs_ must hold one pair of classes for each two of the {len(classes)} classes_"
        elif tasks.ndim != 1 or tasks.size == 0:
            problem = f"tasks_ must be a list of at least one task, it holds {tasks.size}"
        elif tasks.dtype.kind not in "iu" or np.any(np.diff(tasks) <= 0):
            problem = "tasks_ must hold integers in ascending order, each once"
        elif any(np.ndim(b) != 1 or len(b) != len(tasks) for b in biases):
            sizes = ", ".join(str(np.size(b)) for b in biases)
            problem = f"bias_ must hold one bias per task ({len(tasks)}), it holds {sizes}"
        if problem is not None:
            raise ValueError(f"This MultiTaskSVC's fitted attributes do not fit together: {problem}. Fit it again.")

    def _class_weights(self, y):
        """The weight of each class of classes_, from class_weight."""
        if self.class_weight is None:
            return np.ones(len(self.classes_))
        if isinstance(self.class_weight, str) and self.class_weight == "balanced":
            return compute_class_weight("balanced", classes=self.classes_, y=y)
        if not isinstance(self.class_weight, dict):
            raise ValueError(
                f"class_weight must be None, 'balanced' or a dict {{class: weight}}, got {self.class_weight!r}."
            )
        unknown = [c for c in self.class_weight if not np.any(self.classes_ == c)]
        if unknown:
            raise ValueError(
                f"class_weight names class {unknown[0]!r}, which y does not hold (classes: {list(self.classes_)})."
            )
        weights = np.ones(len(self.classes_))
        for c, w in self.class_weight.items():
            if not (_is_real(w) and 0 < w < np.inf):
                raise ValueError(f"class_weight of class {c!r} must be a finite number above 0, got {w!r}.")
            weights[np.flatnonzero(self.classes_ == c)[0]] = float(w)
        return weights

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
        if self.decision_function_shape not in ("ovr", "ovo"):
            raise ValueError(
                f"decision_function_shape must be 'ovr' or 'ovo', got {self.decision_function_shape!r}."
            )
        if not isinstance(self.probability, (bool, np.bool_)):
            raise ValueError(f"probability must be True or False, got {self.probability!r}.")
        if self.probability and not (_is_integer(self.random_state) and self.random_state >= 0):
            raise ValueError(f"random_state must be an integer of 0 or more, got {self.random_state!r}.")
        if self.task_column is not None and not _is_integer(self.task_column):
            raise ValueError(f"task_column must be None or a column index, got {self.task_column!r}.")


def _train_pairs(train, sizes, threads):
    """[train(p, threads of pair p, stop) for every pair p], the pairs side by side or one after another.

    sizes: each pair's bytes of features; threads: the estimator's count (0:
    the core's default). Side by side, `workers` pairs train at once on
    Python threads (the rules and their figures are above _TASK_LIMIT),
    each on threads // workers of the core's threads, the largest pairs
    first so that the last to end is a small one. Each pair's model is the
    same bits on any thread count, so the choice changes nothing but the
    time. Ctrl-C in the wait, or a pair that fails, stops
    every pair still training (their StopFlag) before the exception goes
    on; the pool is gone before the return, so nothing is left for a fork.
    """
    threads = threads or _core.default_thread_count()
    largest = max(max(sizes), 1)
    at_once = min(_BYTES_AT_ONCE // largest, largest // _BYTES_PER_PAIR_AT_ONCE)
    workers = min(len(sizes), threads, max(1, at_once))
    if workers < 2 or sum(sizes) < _BYTES_FOR_SIDE_BY_SIDE:
        return [train(p, threads, None) for p in range(len(sizes))]
    stop = _core.StopFlag()
    order = sorted(range(len(sizes)), key=lambda p: -sizes[p])
    with ThreadPoolExecutor(workers, thread_name_prefix="quorvel-pairs") as pool:
        futures = {p: pool.submit(train, p, threads // workers, stop) for p in order}
        try:
            wait(futures.values(), return_when=FIRST_EXCEPTION)
        except BaseException:
            stop.set()  # Ctrl-C: the running pairs stop, the others never start
            for future in futures.values():
                future.cancel()
            raise
        failed = [p for p in range(len(sizes)) if futures[p].done() and futures[p].exception() is not None]
        if failed:
            stop.set()
            for future in futures.values():
                future.cancel()
            raise futures[failed[0]].exception()
    return [futures[p].result() for p in range(len(sizes))]


def _row_weights(sample_weight, class_weights, n):
    """Each row's weight, sample_weight times its class's (a new array; None when neither is given)."""
    weights = None
    if sample_weight is not None:
        given = np.asarray(sample_weight)
        if given.ndim == 0:
            given = np.full(n, given)
        if given.shape != (n,):
            raise ValueError(
                f"sample_weight must hold one weight per row of X: shape ({n},), got {given.shape}."
            )
        if not (np.issubdtype(given.dtype, np.number) or given.dtype == bool) or np.iscomplexobj(given):
            raise ValueError(f"sample_weight must hold real numbers, got dtype {given.dtype}.")
        weights = given.astype(np.float64)  # a copy: the caller's array is never changed
        bad = ~(np.isfinite(weights) & (weights >= 0))
        if np.any(bad):
            i = int(np.flatnonzero(bad)[0])
            raise ValueError(
                f"sample_weight must hold finite numbers of 0 or more (0 leaves a row out), "
                f"but sample_weight[{i}] is {weights[i]!r}."
            )
    if np.any(class_weights != 1.0):
        weights = class_weights.copy() if weights is None else weights * class_weights
    if weights is not None and not np.any(weights > 0):
        raise ValueError("sample_weight is 0 for every row: give some rows a weight above 0.")
    return weights


def _width(name, sigma, gamma, features, default):
    """The width sigma given as sigma, as gamma (the parameter name) or by default, and the same as a gamma."""
    if gamma is None:
        sigma = default if sigma is None else float(sigma)
        square = sigma * sigma
        # A square out of the doubles' range is the core's to refuse, with
        # a message that names the width; the gamma then is only a stand-in.
        return sigma, 0.5 / square if 0.0 < square < np.inf else (np.inf if square == 0.0 else 0.0)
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


def _is_fitted_name(name):
    """Whether an attribute is one that fit sets (scikit-learn's convention: a trailing underscore)."""
    return name.endswith("_") and not name.startswith("_")


def _aligned(a):
    """a itself when its data are aligned (NumPy's usual case), else an aligned copy."""
    return np.require(a, requirements="A")


def _task_repr(value):
    return repr(int(value)) if value == np.floor(value) else repr(float(value))


def _task_list(tasks):
    return "[" + ", ".join(_task_repr(t) for t in tasks) + "]"
