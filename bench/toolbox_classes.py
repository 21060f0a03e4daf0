"""The scikit-learn side of toolbox_classes.m: writes, for wine, digits and
breast cancer (standardized, split 70/30 with random_state 0, stratified),
the training and test rows and SVC's (gamma = 1/d, the same C as
weights_classes.py) test labels, probabilities (probability=True,
random_state 0) and training time (median of 7), into the folder given.
"""
import sys
from pathlib import Path

import numpy as np
from sklearn.datasets import load_breast_cancer, load_digits, load_wine
from sklearn.svm import SVC

from split_and_time import median_seconds, standardized_split


def main(folder):
    for name, loader, C in (("wine", load_wine, 1.0), ("digits", load_digits, 10.0),
                            ("cancer", load_breast_cancer, 1.0)):
        Xtr, Xte, ytr, yte, gamma = standardized_split(loader)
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
