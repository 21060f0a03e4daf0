"""The peer of bench/grid_bench.m: LIBSVM (scikit-learn's SVC) on precomputed
multi-task Gram matrices K = Ks + [same task] Kt / mu, the same rows, folds and
grid (read from /tmp/quorvel_grid_bench.mat, which grid_bench.m writes),
building the matrices counted; serially and with the cells on every core
(joblib). One bias for all tasks: the Gram-matrix trick, not the model.

    /usr/bin/python3 bench/grid_bench.py [repeats]
"""
import sys
import time

import numpy as np
import scipy.io
from joblib import Parallel, delayed
from sklearn.svm import SVC


def gram(X, task, sigma, mu):
    sq = (X * X).sum(axis=1)
    D = np.maximum(sq[:, None] + sq[None, :] - 2.0 * (X @ X.T), 0.0)
    Ks = np.exp(-D / (2.0 * sigma * sigma))
    return Ks + (task[:, None] == task[None, :]) * Ks / mu


def cell(K, y, folds, C, f):
    train, test = (folds != f) & (folds > 0), folds == f
    svc = SVC(C=C, kernel="precomputed", tol=1e-3, cache_size=200)
    svc.fit(K[np.ix_(train, train)], y[train])
    value = svc.decision_function(K[np.ix_(test, train)])
    return int(np.sum((value > 0) & (y[test] < 0)) + np.sum((value < 0) & (y[test] > 0)))


def grid(data, jobs):
    X, y, task = data["X"], data["y"].ravel(), data["taskOf"].ravel()
    folds = data["folds"].ravel()
    Cs, mus, sigmas = data["Cs"].ravel(), data["mus"].ravel(), data["sigmas"].ravel()
    K = max(int(folds.max()), 1)
    wrong = np.zeros((len(Cs), len(mus), len(sigmas)))
    # Every Gram matrix first, then all the cells at once, so that every
    # core has work to the end.
    grams = {(s, m): gram(X, task, sigma, mu) for s, sigma in enumerate(sigmas) for m, mu in enumerate(mus)}
    units = [(c, m, s, f) for s in range(len(sigmas)) for m in range(len(mus)) for c in range(len(Cs))
             for f in range(1, K + 1)]
    run = (delayed(cell)(grams[s, m], y, folds, Cs[c], f) for c, m, s, f in units)
    counts = [cell(grams[s, m], y, folds, Cs[c], f) for c, m, s, f in units] if jobs == 1 else \
        Parallel(n_jobs=jobs)(run)
    for (c, m, s, f), n in zip(units, counts):
        wrong[c, m, s] += n
    return wrong / np.sum(folds > 0)


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    data = scipy.io.loadmat("/tmp/quorvel_grid_bench.mat")
    times = {"serial": [], "every core": []}
    for r in range(repeats):
        for name, jobs in (("serial", 1), ("every core", -1)):
            t0 = time.perf_counter()
            err = grid(data, jobs)
            times[name].append(time.perf_counter() - t0)
            print(f"round {r + 1} libsvm {name:10s} {times[name][-1]:8.3f} s", flush=True)
    for name, t in times.items():
        print(f"median libsvm {name:10s} {np.median(t):8.3f} s")
    best = np.unravel_index(np.argmin(err.ravel(order="F")), err.shape, order="F")
    print("best cell (C, mu, sigma indices):", best, "error", err[best])


if __name__ == "__main__":
    main()
