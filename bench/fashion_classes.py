"""A multi-task problem of many classes: Fashion-MNIST's ten classes seen by
three "sensors", one task each.

The tasks are the same ten classes (T-shirt, trouser, pullover, dress, coat,
sandal, shirt, sneaker, bag, ankle boot) photographed by three cameras that
differ, so that the tasks are related (one labelling, the same garments)
but no task's images look like another's:

  task 1  the images as they are;
  task 2  a camera set off by two pixels to the right and two down, with a
          brighter exposure (each pixel p in [0, 1] becomes sqrt(p));
  task 3  a camera that sees the mirror image (left and right swapped),
          with a darker exposure (p squared) and sensor noise (Gaussian, sd
          0.1, clipped to [0, 1]).

Each task has rows of its own (none shared): its share of the first rows of
the training file, as many rows of the test file, the same share of every
class. A model of one task alone sees a third of the data; one model of
every task pooled sees all of it but mixes three kinds of images; the
multi-task model shares one kernel across the tasks and adds a task kernel
(weight 1/mu) within each, with a bias per task (mu = inf: the shared kernel
alone, one model with a bias per task).

Measured: test accuracy per task and over all, and training time, for
quorvel's MultiTaskSVC (one-vs-one over the ten classes, several mu) on one
thread and on every core, for scikit-learn's SVC on each task alone (the
three trainings' times added) and for SVC pooled (every task as one, the
task left out), all with the same gamma (scikit-learn's 'scale' over the
pooled training rows) and C. SVC trains on one thread. Times are medians of
`repeats` runs (3 by default; SVC pooled, the slowest, of repeats // 2).

    PYTHONPATH=build/Release/python /usr/bin/python3 bench/fashion_classes.py [rows per task] [repeats]

Pixels come from Debian's dataset-fashion-mnist (gzipped IDX files).
"""
import gzip
import os
import sys

import numpy as np
from sklearn.svm import SVC

from quorvel import MultiTaskSVC
from split_and_time import median_seconds

FOLDER = "/usr/share/datasets/fashion-mnist/"
C = 10.0
MUS = (0.25, 1.0, 4.0, np.inf)


def read_idx(name, header):
    with gzip.open(FOLDER + name) as f:
        return np.frombuffer(f.read(), dtype=np.uint8, offset=header)


def images(kind):
    pixels = read_idx(f"{kind}-images-idx3-ubyte.gz", 16).reshape(-1, 28, 28) / 255.0
    return pixels, read_idx(f"{kind}-labels-idx1-ubyte.gz", 8).astype(np.int64)


def sensor(task, pixels, rng):
    """The images as task's camera sees them (28 x 28 each, values in [0, 1])."""
    if task == 1:
        return pixels
    if task == 2:
        shifted = np.zeros_like(pixels)
        shifted[:, 2:, 2:] = pixels[:, :-2, :-2]
        return np.sqrt(shifted)
    noisy = pixels[:, :, ::-1] ** 2 + 0.1 * rng.normal(size=pixels.shape)
    return np.clip(noisy, 0.0, 1.0)


def tasks(kind, per_task, rng):
    """X (task column first, then 784 pixels) and y: per_task rows of each task, ten classes evenly."""
    pixels, labels = images(kind)
    per_class = per_task // 10
    rows = [np.flatnonzero(labels == c)[: 3 * per_class] for c in range(10)]
    X, y = [], []
    for t in (1, 2, 3):
        picked = np.concatenate([r[(t - 1) * per_class : t * per_class] for r in rows])
        seen = sensor(t, pixels[picked], rng).reshape(len(picked), -1)
        X.append(np.column_stack([np.full(len(picked), t), seen]))
        y.append(labels[picked])
    return np.vstack(X), np.concatenate(y)


def accuracies(predicted, y, task):
    return [np.mean(predicted[task == t] == y[task == t]) for t in (1, 2, 3)] + [np.mean(predicted == y)]


def row(name, acc, one, every):
    cells = " | ".join(f"{a:.1%}" for a in acc)
    every = "-" if every is None else f"{every:.3f} s"
    print(f"| {name} | {cells} | {one:.3f} s | {every} |", flush=True)


def main(per_task, repeats):
    rng = np.random.default_rng(0)
    Xtr, ytr = tasks("train", per_task, rng)
    Xte, yte = tasks("t10k", per_task, rng)
    task_tr, task_te = Xtr[:, 0], Xte[:, 0]
    gamma = 1.0 / (Xtr[:, 1:].shape[1] * Xtr[:, 1:].var())
    sigma = np.sqrt(1.0 / (2.0 * gamma))
    cores = len(os.sched_getaffinity(0))
    print(f"Fashion-MNIST, 10 classes, 3 tasks of {per_task} training and {per_task} test rows; gamma {gamma:.5f} "
          f"(sigma {sigma:.3f}), C {C}; {cores} cores, load average {os.getloadavg()[0]:.1f}; medians of {repeats}\n")
    print("| model | task 1 | task 2 | task 3 | all | train, 1 thread | train, every core |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for mu in MUS:
        model = dict(task_column=0, mu=mu, C=C, sigma=sigma)
        predicted = MultiTaskSVC(**model).fit(Xtr, ytr).predict(Xte)
        one = median_seconds(lambda: MultiTaskSVC(**model, threads=1).fit(Xtr, ytr), repeats)
        every = median_seconds(lambda: MultiTaskSVC(**model, threads=cores).fit(Xtr, ytr), repeats)
        row(f"quorvel, mu = {mu:g}", accuracies(predicted, yte, task_te), one, every)
    alone = np.empty_like(yte)
    seconds = 0.0
    for t in (1, 2, 3):
        fit = lambda: SVC(C=C, gamma=gamma).fit(Xtr[task_tr == t, 1:], ytr[task_tr == t])  # noqa: E731
        alone[task_te == t] = fit().predict(Xte[task_te == t, 1:])
        seconds += median_seconds(fit, repeats)
    row("SVC, each task alone", accuracies(alone, yte, task_te), seconds, None)
    fit = lambda: SVC(C=C, gamma=gamma).fit(Xtr[:, 1:], ytr)  # noqa: E731
    pooled = fit().predict(Xte[:, 1:])
    row("SVC, pooled", accuracies(pooled, yte, task_te), median_seconds(fit, max(1, repeats // 2)), None)


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 1000, int(sys.argv[2]) if len(sys.argv) > 2 else 3)
