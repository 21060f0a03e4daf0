"""Sample and class weights: each multiplies C for its rows, as in SVC.

The identities they must keep: weights of 1 are no weights (the same bits),
equal weights are one C, a weight of 2 is the row given twice and a weight
of 0 the row left out (within the solver's tolerance), a class weight is the
same weight on every row of the class; and bad weights are refused with a
message that says what to give."""
import numpy as np
import pytest
from sklearn.svm import SVC

from quorvel import MultiTaskSVC, _core


def model_bits(clf):
    return tuple(getattr(clf, name).tobytes() for name in ("alpha_", "bias_", "support_vectors_"))


@pytest.mark.parametrize("solver", ["fast", "exact"])
def test_weights_of_one_are_no_weights_and_equal_weights_scale_C(heart, solver):
    X, y = heart
    plain = MultiTaskSVC(task_column=1, C=0.5, solver=solver).fit(X, y)
    ones = MultiTaskSVC(task_column=1, C=0.5, solver=solver).fit(X, y, sample_weight=np.ones(len(y)))
    assert model_bits(ones) == model_bits(plain)
    threes = MultiTaskSVC(task_column=1, C=0.5, solver=solver).fit(X, y, sample_weight=[3] * len(y))
    assert model_bits(threes) == model_bits(MultiTaskSVC(task_column=1, C=1.5, solver=solver).fit(X, y))


def test_a_weight_of_two_is_the_row_twice_and_zero_the_row_left_out(heart):
    X, y = heart
    rng = np.random.default_rng(3)
    weights = rng.integers(0, 3, size=len(y)).astype(float)  # 0, 1 or 2
    copies = np.repeat(np.arange(len(y)), weights.astype(int))
    params = dict(task_column=1, mu=0.5, C=2.0, tol=1e-8)
    weighted = MultiTaskSVC(**params).fit(X, y, sample_weight=weights)
    repeated = MultiTaskSVC(**params).fit(X[copies], y[copies])
    objective = repeated.fit_info_["objective"]
    assert abs(weighted.fit_info_["objective"] - objective) <= 1e-9 * abs(objective)
    np.testing.assert_allclose(weighted.decision_function(X), repeated.decision_function(X), rtol=0, atol=1e-6)
    # And the weights matter: without them the model is another.
    plain = MultiTaskSVC(**params).fit(X, y)
    assert abs(plain.fit_info_["objective"] - objective) > 1e-3 * abs(objective)


def test_class_weights_are_the_same_weight_on_every_row_of_their_class(heart):
    X, y = heart
    rows = np.where(y > 0, 4.0, 0.5)
    by_rows = MultiTaskSVC(task_column=1).fit(X, y, sample_weight=rows)
    by_class = MultiTaskSVC(task_column=1, class_weight={1.0: 4.0, -1.0: 0.5}).fit(X, y)
    assert model_bits(by_class) == model_bits(by_rows)
    assert list(by_class.class_weight_) == [0.5, 4.0]
    # Both together multiply; a class left out of the dict weighs 1.
    both = MultiTaskSVC(task_column=1, class_weight={1.0: 4.0}).fit(X, y, sample_weight=np.where(y > 0, 1.0, 0.5))
    assert model_bits(both) == model_bits(by_rows)


def test_balanced_weighs_each_class_n_over_2_n_class_over_every_task():
    rng = np.random.default_rng(11)
    # Task 1 has most of the positive rows, task 2 most of the negative ones.
    tasks = np.repeat([1, 2], [60, 40])
    y = np.concatenate([np.where(np.arange(60) < 50, 1, -1), np.where(np.arange(40) < 5, 1, -1)])
    X = np.column_stack([tasks, rng.normal(size=(100, 2)) + y[:, None]])
    balanced = MultiTaskSVC(task_column=0, class_weight="balanced").fit(X, y)
    # 55 positive and 45 negative rows in all.
    expected = np.where(y > 0, 100 / (2 * 55), 100 / (2 * 45))
    assert np.allclose(balanced.class_weight_, [100 / 90, 100 / 110], rtol=1e-15)
    assert model_bits(balanced) == model_bits(MultiTaskSVC(task_column=0).fit(X, y, sample_weight=expected))


def test_balanced_raises_the_recall_of_a_class_ten_times_rarer():
    rng = np.random.default_rng(5)
    n_minority, n_majority = 40, 400
    X = np.vstack([rng.normal(0.8, 1.0, size=(n_minority, 2)), rng.normal(-0.8, 1.0, size=(n_majority, 2))])
    y = np.concatenate([np.ones(n_minority), -np.ones(n_majority)])
    Xt = np.vstack([rng.normal(0.8, 1.0, size=(400, 2)), rng.normal(-0.8, 1.0, size=(400, 2))])
    minority = slice(0, 400)

    def recall(clf):
        return np.mean(clf.fit(X, y).predict(Xt[minority]) == 1)

    before = recall(MultiTaskSVC(C=1.0))
    after = recall(MultiTaskSVC(C=1.0, class_weight="balanced"))
    assert after > before + 0.2, (before, after)


@pytest.mark.parametrize(
    "weights, words",
    [
        (np.ones(269), r"one weight per row of X: shape \(270,\), got \(269,\)"),
        (np.ones((270, 1)), r"shape \(270,\), got \(270, 1\)"),
        (np.where(np.arange(270) == 7, -1.0, 1.0), r"0 or more .*sample_weight\[7\] is -1.0"),
        (np.where(np.arange(270) == 3, np.nan, 1.0), r"sample_weight\[3\] is nan"),
        (np.where(np.arange(270) == 0, np.inf, 1.0), r"sample_weight\[0\] is inf"),
        (np.zeros(270), "0 for every row"),
        (np.ones(270) + 1j, "real numbers"),
        (np.array(["1"] * 270), "real numbers"),
    ],
)
def test_bad_sample_weights_are_refused_with_what_to_give(heart, weights, words):
    X, y = heart
    with pytest.raises(ValueError, match=words):
        MultiTaskSVC(task_column=1).fit(X, y, sample_weight=weights)


@pytest.mark.parametrize(
    "class_weight, words",
    [
        ({1.0: -2.0}, "class_weight of class 1.0 must be a finite number above 0"),
        ({1.0: np.nan}, "class_weight of class 1.0"),
        ({3.0: 2.0}, r"names class 3.0, which y does not hold \(classes: \[-1.0, 1.0\]\)"),
        ("balance", "None, 'balanced' or a dict"),
        ([1.0, 2.0], "None, 'balanced' or a dict"),
    ],
)
def test_bad_class_weights_are_refused_with_what_to_give(heart, class_weight, words):
    X, y = heart
    with pytest.raises(ValueError, match=words):
        MultiTaskSVC(task_column=1, class_weight=class_weight).fit(X, y)


def test_the_exact_solver_refuses_unequal_weights_and_says_to_use_the_fast_one(heart):
    X, y = heart
    with pytest.raises(ValueError, match="need solver='fast'"):
        MultiTaskSVC(solver="exact").fit(X, y, sample_weight=np.linspace(1, 2, len(y)))
    with pytest.raises(ValueError, match="need solver='fast'"):
        MultiTaskSVC(solver="exact", class_weight="balanced").fit(X, y)
    # The binding says so too, and refuses a length that is not one per row.
    labels = np.where(y > 0, 1.0, -1.0)
    ids = np.ones(len(y), dtype=np.int32)
    args = (X, labels, ids, 1, (1, 1), (3.0, 3.0), 1.0, 1.0)
    with pytest.raises(ValueError, match="need the fast solver"):
        _core.fit(*args, solver="exact", sample_weight=np.ones(len(y)))
    with pytest.raises(ValueError, match="one per row of X"):
        _core.fit(*args, solver="fast", sample_weight=np.ones(3))
    with pytest.raises(ValueError, match="finite and above 0"):
        _core.fit(*args, solver="fast", sample_weight=np.zeros(len(y)))


def test_weights_that_leave_one_class_are_refused_by_name():
    X = np.arange(20.0).reshape(10, 2)
    y = np.arange(10) % 2
    with pytest.raises(ValueError, match=r"one class only \(1\).*two classes or more"):
        MultiTaskSVC().fit(X, y, sample_weight=y.astype(float))


def test_the_callers_weights_are_left_as_they_were(heart):
    X, y = heart
    weights = np.linspace(0.0, 2.0, len(y))
    kept = weights.copy()
    MultiTaskSVC(task_column=1, class_weight="balanced").fit(X, y, sample_weight=weights)
    assert weights.tobytes() == kept.tobytes()


def test_one_task_without_a_task_kernel_is_svc_with_the_same_weights(heart):
    # An independent solver of the weighted problem: LIBSVM through SVC,
    # whose sample_weight and class_weight also scale C per sample.
    X, y = heart
    rng = np.random.default_rng(8)
    weights = rng.uniform(0.2, 3.0, size=len(y))
    gamma = 1.0 / X.shape[1]
    for class_weight in (None, {1.0: 2.5}):
        ours = MultiTaskSVC(mu=np.inf, C=1.0, tol=1e-6, class_weight=class_weight).fit(X, y, sample_weight=weights)
        theirs = SVC(C=1.0, gamma=gamma, tol=1e-6, class_weight=class_weight).fit(X, y, sample_weight=weights)
        assert np.max(np.abs(ours.decision_function(X) - theirs.decision_function(X))) < 1e-4
        assert np.array_equal(ours.predict(X), theirs.predict(X))
