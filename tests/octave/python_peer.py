"""The Python side of test_toolbox_classes.m: what scikit-learn's SVC and
Python's quorvel give on the data the Octave test writes, so that the two
front ends and the peer can be held to each other.

  python_peer.py svc DIR       wine, standardized and split; SVC's labels
                               and one-vs-one decision values
  python_peer.py multitask DIR MultiTaskSVC on DIR/data.txt (task, y, X)
  python_peer.py platt DIR     _probability's sigmoid and coupling on
                               DIR/values.txt and DIR/pairs.txt
Each writes its results as text files into DIR.
"""
import importlib.util
import sys
from pathlib import Path

import numpy as np


def svc(folder):
    from sklearn.datasets import load_wine
    from sklearn.model_selection import train_test_split
    from sklearn.preprocessing import StandardScaler
    from sklearn.svm import SVC

    X, y = load_wine(return_X_y=True)
    Xtr, Xte, ytr, yte = train_test_split(X, y, test_size=0.3, random_state=0, stratify=y)
    scaler = StandardScaler().fit(Xtr)
    Xtr, Xte = scaler.transform(Xtr), scaler.transform(Xte)
    model = SVC(kernel="rbf", gamma=0.05, C=3.0, tol=1e-8, decision_function_shape="ovo").fit(Xtr, ytr)
    np.savetxt(folder / "train.txt", np.column_stack([ytr, Xtr]), fmt="%.17g")
    np.savetxt(folder / "test.txt", np.column_stack([yte, Xte]), fmt="%.17g")
    np.savetxt(folder / "labels.txt", model.predict(Xte), fmt="%.17g")
    np.savetxt(folder / "ovo.txt", model.decision_function(Xte), fmt="%.17g")


def multitask(folder):
    from quorvel import MultiTaskSVC

    data = np.loadtxt(folder / "data.txt")
    X, y = np.delete(data, 1, axis=1), data[:, 1]  # task column 0, then the features
    params = dict(task_column=0, gamma=0.4, mu=0.5, C=2.0, tol=1e-9)
    for shape in ("ovr", "ovo"):
        model = MultiTaskSVC(decision_function_shape=shape, **params).fit(X, y)
        np.savetxt(folder / f"{shape}.txt", model.decision_function(X), fmt="%.17g")
    np.savetxt(folder / "labels.txt", model.predict(X), fmt="%.17g")


def platt(folder):
    path = Path(__file__).resolve().parents[2] / "python" / "quorvel" / "_probability.py"
    found = importlib.util.spec_from_file_location("probability", path)
    probability = importlib.util.module_from_spec(found)
    found.loader.exec_module(probability)
    values = np.loadtxt(folder / "values.txt")
    a, b = probability.fit_sigmoid(values[:, 0], values[:, 1] > 0)
    np.savetxt(folder / "sigmoid.txt", [a, b], fmt="%.17g")
    pair_probability = np.atleast_2d(np.loadtxt(folder / "pairs.txt"))
    k = 4
    pairs = [(i, j) for i in range(k) for j in range(i + 1, k)]
    np.savetxt(folder / "coupled.txt", probability.couple(pairs, pair_probability, k), fmt="%.17g")


if __name__ == "__main__":
    {"svc": svc, "multitask": multitask, "platt": platt}[sys.argv[1]](Path(sys.argv[2]))
