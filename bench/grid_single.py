"""The peer of bench/grid_single.m: LIBSVM (scikit-learn's SVC, one core) on
the same rows and folds, every cell of C x width cross-validated fold by fold
(as LIBSVM's -v 5, on the given folds), timed whole.

    /usr/bin/python3 bench/grid_single.py
"""
import time

import numpy as np
import scipy.io
from sklearn.svm import SVC

data = scipy.io.loadmat("/tmp/quorvel_grid_single.mat")
X, y, folds = data["X"], data["y"].ravel(), data["folds"].ravel()
Cs, sigmas = data["Cs"].ravel(), data["sigmas"].ravel()
t0 = time.perf_counter()
err = np.zeros((len(Cs), len(sigmas)))
for s, sigma in enumerate(sigmas):
    for c, C in enumerate(Cs):
        wrong = 0
        for f in range(1, 6):
            train, test = folds != f, folds == f
            svc = SVC(C=C, kernel="rbf", gamma=1.0 / (2.0 * sigma * sigma), tol=1e-3, cache_size=200)
            svc.fit(X[train], y[train])
            value = svc.decision_function(X[test])
            wrong += int(np.sum((value > 0) & (y[test] < 0)) + np.sum((value < 0) & (y[test] > 0)))
        err[c, s] = wrong / len(y)
print(f"N = {len(y)}: libsvm one core {time.perf_counter() - t0:.3f} s")
print(err)
