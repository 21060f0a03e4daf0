"""MultiTaskSVCCV against scikit-learn's GridSearchCV(SVC, n_jobs=-1) on the
issue's single-task grid: Fashion-MNIST sandals (+1) against sneakers, the
first N rows of the two classes, C {0.1, 1, 10, 100} x three widths x 5
stratified folds, on every core; rounds alternated, medians printed.

    PYTHONPATH=build/Release/python /usr/bin/python3 bench/cv_bench.py [N] [rounds]
"""
import gzip
import statistics
import sys
import time

import numpy as np
from sklearn.model_selection import GridSearchCV, StratifiedKFold
from sklearn.svm import SVC

from quorvel import MultiTaskSVCCV

FASHION = "/usr/share/datasets/fashion-mnist/"


def fashion(n, positive=5, negative=7):
    with gzip.open(FASHION + "train-images-idx3-ubyte.gz") as f:
        images = np.frombuffer(f.read(), np.uint8, offset=16).reshape(-1, 784)
    with gzip.open(FASHION + "train-labels-idx1-ubyte.gz") as f:
        labels = np.frombuffer(f.read(), np.uint8, offset=8)
    picked = np.flatnonzero((labels == positive) | (labels == negative))[:n]
    return images[picked] / 255.0, np.where(labels[picked] == positive, 1.0, -1.0)


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    X, y = fashion(n)
    Cs, sigmas = [0.1, 1.0, 10.0, 100.0], [3.0, 5.0, 8.0]
    cv = StratifiedKFold(5, shuffle=True, random_state=0)
    times = {"MultiTaskSVCCV": [], "GridSearchCV(SVC, n_jobs=-1)": []}
    for r in range(rounds):
        t0 = time.perf_counter()
        ours = MultiTaskSVCCV(Cs=Cs, mus=(np.inf,), sigmas=sigmas, cv=cv).fit(X, y)
        times["MultiTaskSVCCV"].append(time.perf_counter() - t0)
        t0 = time.perf_counter()
        peer = GridSearchCV(SVC(kernel="rbf"), {"C": Cs, "gamma": [1.0 / (2 * s * s) for s in sigmas]}, cv=cv,
                            n_jobs=-1).fit(X, y)
        times["GridSearchCV(SVC, n_jobs=-1)"].append(time.perf_counter() - t0)
        print(f"round {r + 1}: " + ", ".join(f"{k} {v[-1]:.3f} s" for k, v in times.items()), flush=True)
    for k, v in times.items():
        print(f"N = {n}: median {k} {statistics.median(v):.3f} s")
    print("best:", ours.best_params_, round(ours.best_score_, 4), "| peer:", peer.best_params_,
          round(peer.best_score_, 4))


if __name__ == "__main__":
    main()
