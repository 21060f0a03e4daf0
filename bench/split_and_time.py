"""What the Python benches share: scikit-learn's bundled data sets split and
scaled as every bench here splits them, and the median time of repeated
fits. The benches run as scripts, so this folder is on their path."""
import time

import numpy as np
from sklearn.model_selection import train_test_split
from sklearn.preprocessing import StandardScaler


def median_seconds(fit, runs=7):
    """The median wall time of runs calls of fit()."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fit()
        times.append(time.perf_counter() - start)
    return float(np.median(times))


def standardized_split(loader):
    """loader's data (e.g. load_wine) split 70/30 (random_state 0, stratified),
    both parts standardized by the training rows, and scikit-learn's gamma
    for them (1/d): Xtr, Xte, ytr, yte, gamma."""
    X, y = loader(return_X_y=True)
    Xtr, Xte, ytr, yte = train_test_split(X, y, test_size=0.3, random_state=0, stratify=y)
    scale = StandardScaler().fit(Xtr)
    return scale.transform(Xtr), scale.transform(Xte), ytr, yte, 1.0 / X.shape[1]
