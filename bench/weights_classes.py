"""The figures of sample and class weights and of several classes, in one run:

  - a weight of 2 against the row given twice (and 0 against the row left
    out): the relative gap of the dual objectives at tolerance 1e-8 and the
    largest difference of the decision values, on the heart data (two tasks);
  - class_weight='balanced' on a task whose minority class is ten times
    rarer: that class's recall on held-out rows before and after;
  - one-vs-one on scikit-learn's bundled wine and digits data (one task,
    mu = inf, SVC's gamma and C): the share of test rows whose prediction
    agrees with SVC's, and the training times (median of 7) with one thread
    and with every core, beside SVC's;
  - probability=True: test log-loss beside SVC(probability=True)'s on wine,
    digits and breast cancer, and on two multi-task problems with a sigmoid
    per task against one shared sigmoid.

Run with the package on the path, e.g.
  PYTHONPATH=build/Release/python /usr/bin/python3 bench/weights_classes.py
Timings on a shared machine are noisy: the medians are what to compare.
"""
import os
import sys
from pathlib import Path

import numpy as np
from sklearn.datasets import load_breast_cancer, load_digits, load_wine
from sklearn.metrics import log_loss
from sklearn.model_selection import train_test_split
from sklearn.svm import SVC

import quorvel._estimator
from quorvel import MultiTaskSVC
from split_and_time import median_seconds, standardized_split

HEART = Path(__file__).resolve().parents[1] / "demo" / "data" / "heart.txt"


def duplication():
    data = np.loadtxt(HEART, comments="%")
    X, y = data[:, 1:], data[:, 0]
    rng = np.random.default_rng(3)
    params = dict(task_column=1, mu=0.5, C=2.0, tol=1e-8)
    for name, weights in (
        ("weight 2 on 30% of the rows", np.where(rng.random(len(y)) < 0.3, 2.0, 1.0)),
        ("weights 0, 1 and 2", rng.integers(0, 3, size=len(y)).astype(float)),
    ):
        copies = np.repeat(np.arange(len(y)), weights.astype(int))
        weighted = MultiTaskSVC(**params).fit(X, y, sample_weight=weights)
        repeated = MultiTaskSVC(**params).fit(X[copies], y[copies])
        gap = abs(weighted.fit_info_["objective"] - repeated.fit_info_["objective"]) / abs(
            repeated.fit_info_["objective"]
        )
        values = np.max(np.abs(weighted.decision_function(X) - repeated.decision_function(X)))
        print(f"heart, {name} against the rows repeated, tol 1e-8: objective gap {gap:.1e} (relative), "
              f"decision values within {values:.1e}")


def balanced():
    for seed in (5, 6, 7):
        rng = np.random.default_rng(seed)
        X = np.vstack([rng.normal(0.8, 1.0, size=(40, 2)), rng.normal(-0.8, 1.0, size=(400, 2))])
        y = np.concatenate([np.ones(40), -np.ones(400)])
        test = np.vstack([rng.normal(0.8, 1.0, size=(400, 2)), rng.normal(-0.8, 1.0, size=(400, 2))])
        recall = []
        for class_weight in (None, "balanced"):
            predicted = MultiTaskSVC(C=1.0, class_weight=class_weight).fit(X, y).predict(test)
            recall.append((np.mean(predicted[:400] == 1), np.mean(predicted[400:] == -1)))
        print(f"1:10 task (seed {seed}): minority recall {recall[0][0]:.3f} -> {recall[1][0]:.3f} with 'balanced' "
              f"(majority {recall[0][1]:.3f} -> {recall[1][1]:.3f})")


def several_classes():
    cores = len(os.sched_getaffinity(0))
    for name, loader, C in (("wine", load_wine, 1.0), ("digits", load_digits, 10.0)):
        Xtr, Xte, ytr, yte, gamma = standardized_split(loader)
        sigma = np.sqrt(1 / (2 * gamma))
        svc = SVC(C=C, gamma=gamma).fit(Xtr, ytr)
        ours = MultiTaskSVC(mu=np.inf, C=C, sigma=sigma).fit(Xtr, ytr)
        agree = np.mean(ours.predict(Xte) == svc.predict(Xte))
        one = median_seconds(lambda: MultiTaskSVC(mu=np.inf, C=C, sigma=sigma, threads=1).fit(Xtr, ytr))
        every = median_seconds(lambda: MultiTaskSVC(mu=np.inf, C=C, sigma=sigma, threads=cores).fit(Xtr, ytr))
        theirs = median_seconds(lambda: SVC(C=C, gamma=gamma).fit(Xtr, ytr))
        print(f"{name} ({len(np.unique(ytr))} classes, {len(ytr)} training rows): predictions agree with SVC's on "
              f"{agree:.1%} of {len(yte)} test rows; training {one * 1e3:.1f} ms on one thread, "
              f"{every * 1e3:.1f} ms on {cores}, SVC {theirs * 1e3:.1f} ms")


def probabilities():
    for name, loader, C in (("wine", load_wine, 1.0), ("digits", load_digits, 10.0),
                            ("breast cancer", load_breast_cancer, 1.0)):
        Xtr, Xte, ytr, yte, gamma = standardized_split(loader)
        svc = SVC(C=C, gamma=gamma, probability=True, random_state=0).fit(Xtr, ytr)
        ours = MultiTaskSVC(mu=np.inf, C=C, sigma=np.sqrt(1 / (2 * gamma)), probability=True).fit(Xtr, ytr)
        mine, theirs = log_loss(yte, ours.predict_proba(Xte)), log_loss(yte, svc.predict_proba(Xte))
        print(f"{name}: test log-loss {mine:.4f}, SVC(probability=True) {theirs:.4f} ({mine / theirs - 1:+.1%})")
    data = np.loadtxt(HEART, comments="%")
    rng = np.random.default_rng(0)
    task = rng.integers(1, 5, 1600)
    Z = rng.normal(size=(1600, 3))
    noisy = np.where(Z[:, 0] + 0.5 * Z[:, 1] + np.array([0.2, 0.6, 1.2, 2.5])[task - 1] * rng.normal(size=1600) > 0, 1, -1)
    for name, X, y, column in (("heart, 2 tasks", data[:, 1:], data[:, 0], 1),
                               ("4 tasks of noise 0.2 to 2.5", np.column_stack([task, Z]), noisy, 0)):
        train, test = train_test_split(np.arange(len(y)), test_size=0.4, random_state=1,
                                       stratify=X[:, column] * 2 + y)
        losses = []
        for rows in (10, 10**9):  # a task's own sigmoid from 10 rows of each class; never
            quorvel._estimator._ROWS_FOR_OWN_SIGMOID = rows
            clf = MultiTaskSVC(task_column=column, probability=True).fit(X[train], y[train])
            losses.append(log_loss(y[test], clf.predict_proba(X[test])))
        quorvel._estimator._ROWS_FOR_OWN_SIGMOID = 10
        print(f"{name}: test log-loss with a sigmoid per task {losses[0]:.4f}, one shared {losses[1]:.4f}")


if __name__ == "__main__":
    print(f"python {sys.version.split()[0]}, load average {os.getloadavg()[0]:.1f}")
    duplication()
    balanced()
    several_classes()
    probabilities()
