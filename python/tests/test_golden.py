"""The golden cases through the package give quorvel_mex's bits: through the
binding's entry (quorvel._core) on every case, with the training rows of the
tasks interleaved and read through strides, and through MultiTaskSVC where a
case fits it (every task has rows, kernel flags 0 or 1)."""
import numpy as np
import pytest

from conftest import GOLDEN_NAMES, read_golden
from quorvel import MultiTaskSVC, _core


def same_bits(a, b):
    a = np.ascontiguousarray(a, dtype=np.float64).ravel()
    b = np.ascontiguousarray(b, dtype=np.float64).ravel()
    return a.shape == b.shape and a.tobytes() == b.tobytes()


def kernel_types(ktype):
    # quorvel_mex's rule: the flag truncated toward zero, 0 linear, else Gaussian.
    return tuple(0 if int(flag) == 0 else 1 for flag in ktype.ravel())


def stacked(tasks):
    """All rows of a task list, task by task, with 1-based task ids."""
    with_rows = [(t, X, y) for t, (X, y) in enumerate(tasks, start=1) if len(y) > 0]
    d = with_rows[-1][1].shape[1] if with_rows else 0
    X = np.vstack([X for _, X, _ in with_rows]) if with_rows else np.zeros((0, d))
    y = np.concatenate([y for _, _, y in with_rows]) if with_rows else np.zeros(0)
    ids = np.concatenate([np.full(len(y), t, dtype=np.int32) for t, _, y in with_rows]) if with_rows else np.zeros(0, np.int32)
    return X, y, ids


def interleaved(X, y, ids):
    """Rows dealt round-robin from the tasks (each task keeps its own order),
    with X as every other column of a wider array, so it is read through strides."""
    order = np.lexsort((ids, np.concatenate([np.arange(np.sum(ids == t)) for t in np.unique(ids)])))
    wide = np.zeros((len(y), 2 * X.shape[1]))
    wide[:, ::2] = X[order]
    return wide[:, ::2], y[order].copy(), ids[order].copy()


def model_bits_match(outputs, case):
    alpha, svtask, bias, svX, svY, nsv = outputs[:6]
    return (
        same_bits(alpha, case["alpha"])
        and same_bits(svtask, case["svtask"])
        and same_bits(bias, case["bias"])
        and svX.shape == case["svX"].shape
        and same_bits(np.asfortranarray(svX).ravel(order="F"), case["svX"].ravel(order="F"))
        and same_bits(svY, case["svY"])
        and nsv == case["nsv"][0, 0]
    )


@pytest.mark.parametrize("name", GOLDEN_NAMES)
def test_entry_reproduces_golden_bits(name):
    case = read_golden(name)
    types = kernel_types(case["ktype"])
    widths = tuple(case["kwidth"].ravel())
    mu, C = case["mu"][0, 0], case["C"][0, 0]
    X, y, ids = interleaved(*stacked(case["tasks"]))
    assert X.strides[1] != 8
    outputs = _core.fit(X, y, ids, len(case["tasks"]), types, widths, mu, C, "exact")
    assert model_bits_match(outputs, case)

    alpha, svtask, bias, svX, svY, _, _ = outputs
    for tasks, pred, err in ((case["test"], case["pred"], case["err"]), (case["tasks"], case["tpred"], case["terr"])):
        Xt, yt, idt = stacked(tasks)
        if Xt.shape[1] != svX.shape[1]:
            Xt = np.zeros((0, svX.shape[1]))
        labels, rate = _core.predict(Xt, idt, types, widths, mu, alpha, svtask, bias, svX, svY, yt)
        assert same_bits(np.concatenate([labels, idt]), pred.ravel(order="F"))
        assert same_bits(rate, err)


def estimator_fits(case):
    flags_plain = set(case["ktype"].ravel()) <= {0.0, 1.0}
    return flags_plain and all(len(y) > 0 for _, y in case["tasks"] + case["test"])


@pytest.mark.parametrize("name", [n for n in GOLDEN_NAMES if estimator_fits(read_golden(n))])
def test_estimator_reproduces_golden_bits(name):
    case = read_golden(name)
    kinds = ["linear" if t == 0 else "rbf" for t in kernel_types(case["ktype"])]
    sigma, task_sigma = case["kwidth"].ravel()
    clf = MultiTaskSVC(kernel=kinds[0], task_kernel=kinds[1], sigma=sigma, task_sigma=task_sigma,
                       mu=case["mu"][0, 0], C=case["C"][0, 0], solver="exact", task_column=0)
    X, y, ids = stacked(case["tasks"])
    clf.fit(np.column_stack([ids, X]), y)
    outputs = (clf.alpha_, clf.support_task_ids_, clf.bias_, clf.support_vectors_, clf.support_labels_,
               len(clf.alpha_))
    assert model_bits_match(outputs, case)
    Xt, _, idt = stacked(case["test"])
    assert same_bits(clf.predict(np.column_stack([idt, Xt])), case["pred"][:, 0])
