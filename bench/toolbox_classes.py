"""The scikit-learn side of toolbox_classes.m: writes, for wine, digits and
breast cancer (standardized, split 70/30 with random_state 0, stratified),
the training and test rows and SVC's (gamma = 1/d, the same C as
weights_classes.py) test labels, probabilities (probability=True,
random_state 0) and training time (median of 7), into the folder given.
"""
import sys
import time
from pathlib import Path

import numpy as np
from sklearn.datasets import load_breast_cancer, load_digits, load_wine
from sklearn.model_selection import train_test_split
from sklearn.preprocessing import StandardScaler
from sklearn.svm import SVC


def median_seconds(fit, runs=7):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fit()
        times.append(time.perf_counter() - start)
    return float(np.median(times))


def main(folder):
    for name, loader, C in (("wine", load_wine, 1.0), ("digits", load_digits, 10.0),
                            ("cancer", load_breast_cancer, 1.0)):
        X, y = loader(return_X_y=True)
        Xtr, Xte, ytr, yte = train_test_split(X, y, test_size=0.3, random_state=0, stratify=y)
        scale = StandardScaler().fit(Xtr)
        Xtr, Xte = scale.transform(Xtr), scale.transform(Xte)
        gamma = 1.0 / X.shape[1]
        svc = SVC(C=C, gamma=gamma).fit(Xtr, ytr)
        calibrated = SVC(C=C, gamma=gamma, probability=True, random_state=0).fit(Xtr, ytr)
        seconds = median_seconds(lambda: SVC(C=C, gamma=gamma).fit(Xtr, ytr))
        np.savetxt(folder / f"{name}_train.txt", np.column_stack([ytr, Xtr]), fmt="%.17g")
        np.savetxt(folder / f"{name}_test.txt", np.column_stack([yte, Xte]), fmt="%.17g")
        np.savetxt(folder / f"{name}_svc.txt", svc.predict(Xte), fmt="%.17g")
        np.savetxt(folder / f"{name}_proba.txt", calibrated.predict_proba(Xte), fmt="%.17g")
        np.savetxt(folder / f"{name}_setup.txt", [gamma, C, seconds], fmt="%.17g")


if __name__ == "__main__":
    main(Path(sys.argv[1]))
