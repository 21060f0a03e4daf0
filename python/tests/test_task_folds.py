"""TaskStratifiedKFold: every task, and both labels where a task has enough, in every fold."""
import warnings

import numpy as np
import pytest
from sklearn.model_selection import GridSearchCV, cross_val_score

from quorvel import MultiTaskSVC, TaskStratifiedKFold


def _sorted_by_task(heart):
    """The heart data with the rows sorted by task (sex, column 1), as data often come."""
    X, y = heart
    order = np.argsort(X[:, 1], kind="stable")
    return X[order], y[order]


def _uneven_tasks():
    """Five tasks of 3 to 60 rows, one of them with a single row of one label, rows sorted by task."""
    rng = np.random.default_rng(11)
    sizes = [60, 25, 12, 7, 3]
    tasks = np.repeat([10, 20, 30, 40, 50], sizes)
    y = np.concatenate([rng.permutation(np.arange(n) % 2) for n in sizes])
    y[tasks == 40] = [1, 1, 1, 1, 1, 1, 0]
    X = np.column_stack([rng.normal(size=len(y)), tasks, rng.normal(size=len(y))])
    return X, y


@pytest.mark.parametrize("n_splits", [2, 3, 5])
@pytest.mark.parametrize("shuffle, random_state", [(False, None), (True, 0), (True, 7)])
def test_every_fold_holds_every_task_and_both_labels_where_they_suffice(n_splits, shuffle, random_state):
    X, y = _uneven_tasks()
    cv = TaskStratifiedKFold(n_splits, shuffle=shuffle, random_state=random_state, task_column=1)
    folds = list(cv.split(X, y))
    assert len(folds) == n_splits == cv.get_n_splits()
    tests = np.concatenate([test for _, test in folds])
    assert np.array_equal(np.sort(tests), np.arange(len(y)))  # each row tested once
    sizes = [len(test) for _, test in folds]
    assert max(sizes) - min(sizes) <= 1
    for train, test in folds:
        assert np.intersect1d(train, test).size == 0 and train.size + test.size == len(y)
        for task in np.unique(X[:, 1]):
            for label in (0, 1):
                rows = (X[:, 1] == task) & (y == label)
                # A (task, label) pair of n rows is spread evenly, n // k or n // k + 1
                # rows to a fold: at least one in every fold wherever n >= k.
                held = np.count_nonzero(rows[test])
                assert held == rows.sum() // n_splits or held == rows.sum() // n_splits + 1, (task, label)


def test_the_tasks_may_come_as_groups_and_the_shuffle_follows_random_state():
    X, y = _uneven_tasks()
    by_column = list(TaskStratifiedKFold(3, task_column=1).split(X, y))
    by_groups = list(TaskStratifiedKFold(3).split(np.delete(X, 1, axis=1), y, groups=X[:, 1]))
    assert all(np.array_equal(a[1], b[1]) for a, b in zip(by_column, by_groups))
    first = [t for _, t in TaskStratifiedKFold(3, shuffle=True, random_state=5, task_column=1).split(X, y)]
    again = [t for _, t in TaskStratifiedKFold(3, shuffle=True, random_state=5, task_column=1).split(X, y)]
    other = [t for _, t in TaskStratifiedKFold(3, shuffle=True, random_state=6, task_column=1).split(X, y)]
    assert all(np.array_equal(a, b) for a, b in zip(first, again))
    assert not all(np.array_equal(a, b) for a, b in zip(first, other))
    assert not all(np.array_equal(a, b[1]) for a, b in zip(first, by_column))


def _learnable_tasks_sorted():
    """Five tasks of 80 down to 8 rows, one rule with a shift per task, rows sorted by task."""
    rng = np.random.default_rng(4)
    sizes = [80, 60, 40, 12, 8]
    tasks = np.repeat([1, 2, 3, 4, 5], sizes)
    features = rng.normal(size=(len(tasks), 2))
    y = np.where(features[:, 0] + 0.2 * tasks - 0.6 + 0.3 * rng.normal(size=len(tasks)) > 0, 1, -1)
    return np.column_stack([tasks, features]), y


def test_cross_val_score_scores_every_fold_where_the_default_folds_lose_a_task():
    X, y = _learnable_tasks_sorted()
    clf = MultiTaskSVC(task_column=0, threads=1)
    # The default folds, stratified by label alone over rows sorted by task,
    # put all of task 5 into the last fold: its training never sees the task,
    # predict refuses it and the fold's score is nan.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        default = cross_val_score(clf, X, y, cv=5)
    assert np.isnan(default[-1])
    cv = TaskStratifiedKFold(5, shuffle=True, random_state=0, task_column=0)
    scores = cross_val_score(clf, X, y, cv=cv, error_score="raise")
    assert scores.shape == (5,) and np.all(scores > 0.7)


def test_a_grid_search_on_the_heart_tasks_sorted_by_task(heart):
    X, y = _sorted_by_task(heart)
    cv = TaskStratifiedKFold(5, shuffle=True, random_state=0, task_column=1)
    search = GridSearchCV(MultiTaskSVC(task_column=1, threads=1), {"mu": [0.3, np.inf]}, cv=cv, error_score="raise")
    assert search.fit(X, y).best_score_ > 0.7


@pytest.mark.parametrize(
    "make, split, words",
    [
        (lambda: TaskStratifiedKFold(1), None, "at least 2"),
        (lambda: TaskStratifiedKFold(3, random_state=0), None, "shuffle=True"),
        (lambda: TaskStratifiedKFold(3, task_column="task"), None, "column index"),
        (lambda: TaskStratifiedKFold(3, task_column=1), dict(groups=np.zeros(107)), "given twice"),
        (lambda: TaskStratifiedKFold(3, task_column=5), {}, "out of range"),
        (lambda: TaskStratifiedKFold(200), {}, "fewer folds"),
        (lambda: TaskStratifiedKFold(3), dict(groups=np.zeros(5)), "inconsistent numbers of samples"),
    ],
)
def test_mistakes_are_named(make, split, words):
    X, y = _uneven_tasks()
    with pytest.raises(ValueError, match=words):
        cv = make()
        list(cv.split(X, y, **split))
