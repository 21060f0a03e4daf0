"""TaskStratifiedKFold: k folds that hold every task and both labels.

scikit-learn's default folds for a classifier (StratifiedKFold without
shuffling) are stratified by the label alone and cut the rows in their order,
so rows sorted by task put a whole task into one fold: its model never sees
that task, and the fold's score is nan (predict refuses the unseen task), or a
fold of few tasks scores far from the others.
"""
import numbers

import numpy as np
from sklearn.model_selection import BaseCrossValidator
from sklearn.utils import check_random_state
from sklearn.utils.validation import _num_samples


class TaskStratifiedKFold(BaseCrossValidator):
    """K-fold cross-validation stratified by task and label.

    The rows of each (task, label) pair are dealt to the folds in turn, the
    deal going on from fold to fold across the pairs, so that every fold
    holds every task, and both of its labels, wherever the task has at least
    ``n_splits`` rows of that label, and the folds' sizes differ by one at
    most. Each row is in exactly one test fold.

    Parameters
    ----------
    n_splits : int, default=5
        Number of folds, at least 2.
    shuffle : bool, default=False
        Deal each (task, label) pair's rows in a random order instead of
        their order in X.
    random_state : int, RandomState instance or None, default=None
        The random order when ``shuffle`` is True (an int gives the same
        folds on every call).
    task_column : int or None, default=None
        The column of X that holds each row's task, as MultiTaskSVC's
        ``task_column``. Without it the tasks come from ``groups`` (one value
        per row), or there is one task.

    Examples
    --------
    >>> cross_val_score(MultiTaskSVC(task_column=1), X, y,
    ...                 cv=TaskStratifiedKFold(5, shuffle=True, random_state=0, task_column=1))
    """

    def __init__(self, n_splits=5, *, shuffle=False, random_state=None, task_column=None):
        if not (isinstance(n_splits, numbers.Integral) and not isinstance(n_splits, bool) and n_splits >= 2):
            raise ValueError(f"n_splits must be an integer of at least 2, got {n_splits!r}.")
        if not isinstance(shuffle, (bool, np.bool_)):
            raise TypeError(f"shuffle must be True or False, got {shuffle!r}.")
        if not shuffle and random_state is not None:
            raise ValueError("random_state has no effect without shuffle=True: give shuffle=True or leave it out.")
        if task_column is not None and not (
            isinstance(task_column, numbers.Integral) and not isinstance(task_column, bool)
        ):
            raise ValueError(f"task_column must be None or a column index, got {task_column!r}.")
        self.n_splits = int(n_splits)
        self.shuffle = bool(shuffle)
        self.random_state = random_state
        self.task_column = task_column

    def get_n_splits(self, X=None, y=None, groups=None):
        """The number of folds."""
        return self.n_splits

    def split(self, X, y=None, groups=None):
        """Yields (train, test) row indices of each fold; y stratifies by label too."""
        return super().split(X, y, groups)

    def _iter_test_indices(self, X, y=None, groups=None):
        fold = self._fold_of_rows(X, y, groups)
        for k in range(self.n_splits):
            yield np.flatnonzero(fold == k)

    def _fold_of_rows(self, X, y, groups):
        tasks = self._tasks(X, groups)
        n = len(tasks)
        if self.n_splits > n:
            raise ValueError(f"Cannot cut {n} rows into n_splits={self.n_splits} folds: give fewer folds.")
        labels = np.zeros(n) if y is None else np.asarray(y)
        if labels.shape != (n,):
            raise ValueError(f"y must hold one label per row of X: {labels.shape} labels for {n} rows.")
        _, task_index = np.unique(tasks, return_inverse=True)
        _, label_index = np.unique(labels, return_inverse=True)
        stratum = task_index.ravel() * (label_index.max() + 1) + label_index.ravel()
        rng = check_random_state(self.random_state) if self.shuffle else None
        fold = np.empty(n, dtype=np.intp)
        dealt = 0
        for s in np.unique(stratum):
            rows = np.flatnonzero(stratum == s)
            if rng is not None:
                rows = rng.permutation(rows)
            fold[rows] = (dealt + np.arange(len(rows))) % self.n_splits
            dealt += len(rows)
        return fold

    def _tasks(self, X, groups):
        """Each row's task: X's task column, else groups, else one task."""
        if self.task_column is not None and groups is not None:
            raise ValueError(
                "The tasks are given twice, as task_column and as groups: give one of them."
            )
        if self.task_column is not None:
            X = np.asarray(X)
            if X.ndim != 2:
                raise ValueError(f"X must be a 2D array with a task column, got {X.ndim} dimensions.")
            if not -X.shape[1] <= self.task_column < X.shape[1]:
                raise ValueError(
                    f"task_column {self.task_column} is out of range for X with {X.shape[1]} columns."
                )
            return X[:, self.task_column]
        # split has checked that groups holds one value per row.
        return np.zeros(_num_samples(X)) if groups is None else np.asarray(groups).ravel()
