"""Shared data of the Python suite: the repository's golden cases and heart data,
and scikit-learn's bundled data split as the tests beside SVC split it.

CTest sets QUORVEL_GOLDEN_DIR and QUORVEL_HEART; run by hand, the paths
default to this checkout's.
"""
import os
from pathlib import Path

import numpy as np
import pytest
from sklearn.model_selection import train_test_split
from sklearn.preprocessing import StandardScaler

ROOT = Path(__file__).resolve().parents[2]
GOLDEN_DIR = Path(os.environ.get("QUORVEL_GOLDEN_DIR", ROOT / "tests" / "data" / "golden"))
HEART = Path(os.environ.get("QUORVEL_HEART", ROOT / "demo" / "data" / "heart.txt"))


def read_golden(name):
    """One golden case (format: tests/data/golden/README.md) as a dict of arrays and task lists."""
    tokens = []
    for line in (GOLDEN_DIR / f"{name}.txt").read_text().splitlines():
        if not line.startswith("#"):
            tokens.extend(line.split())
    position = 0

    def take(count):
        nonlocal position
        words = tokens[position : position + count]
        position += count
        return words

    def block(expected):
        found, rows, cols = take(3)
        assert found == expected, (found, expected)
        rows, cols = int(rows), int(cols)
        # float() reads every number back exactly, as strtod does.
        return np.array([float(w) for w in take(rows * cols)]).reshape(rows, cols)

    def task_list(expected):
        found, count, _ = take(3)
        assert found == expected
        return [(block("X"), block("y")[:, 0]) for _ in range(int(count))]

    case = {"tasks": task_list("tasks")}
    for key in ("ktype", "kwidth", "mu", "C"):
        case[key] = block(key)
    case["test"] = task_list("test_tasks")
    for key in ("alpha", "svtask", "bias", "svX", "svY", "nsv", "pred", "err", "tpred", "terr"):
        case[key] = block("expect_" + key)
    return case


GOLDEN_NAMES = sorted(p.stem for p in GOLDEN_DIR.glob("*.txt"))


@pytest.fixture(scope="session")
def heart():
    """The heart data: labels, the 13 features (column 1, sex, -1 women / +1 men)."""
    data = np.loadtxt(HEART, comments="%")
    return data[:, 1:], data[:, 0]


def standardized_split(loader):
    """loader's data (e.g. load_wine) split 70/30 (random_state 0, stratified),
    both parts standardized by the training rows, and SVC's gamma for them
    (1/d): Xtr, Xte, ytr, yte, gamma."""
    X, y = loader(return_X_y=True)
    Xtr, Xte, ytr, yte = train_test_split(X, y, test_size=0.3, random_state=0, stratify=y)
    scale = StandardScaler().fit(Xtr)
    return scale.transform(Xtr), scale.transform(Xte), ytr, yte, 1.0 / X.shape[1]
