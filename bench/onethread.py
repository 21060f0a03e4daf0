#!/usr/bin/python3
"""The fast solver against scikit-learn's SVC and LIBSVM on Fashion-MNIST pairs.

Trains sandals/sneakers and shirts/T-shirts (the first N training images of
the two classes in file order, pixels / 255, d = 784) with the Gaussian
kernel of gamma = 1 / (d var X), C = 1 and 10, N = 2000, 6000 and 12000:
quorvel's fast solver (MultiTaskSVC, one task, mu = inf) on one thread and
on 8, SVC (dense LIBSVM) and LIBSVM's own C library (Debian's libsvm3, sparse
rows; once per case by default, as its column is for reference), all at
tolerance 1e-3. The sides alternate within each repetition and each keeps
its best time. Prints the table with every ratio, the growth
exponents over N on one thread and the targets, met or missed; also whether
1 and 8 threads give the same bits, the relative dual objective gap to SVC's
and the share of test labels (the t10k images of the pair) that agree.

  PYTHONPATH=build/Release/python /usr/bin/python3 bench/onethread.py
  ... --sizes 2000,6000 --reps 1 --no-libsvm     a shorter run
  (bash bench/onethread.sh builds the package first and runs it.)

Needs python3-sklearn, the package built (build/<type>/python) and the
dataset-fashion-mnist package; LIBSVM's column is left out without libsvm3.
"""
import argparse
import ctypes
import ctypes.util
import gzip
import math
import time

import numpy as np
from sklearn.svm import SVC

import quorvel

DATA = "/usr/share/datasets/fashion-mnist/"
PAIRS = {"sandals/sneakers": (5, 7), "shirts/T-shirts": (6, 0)}


def read_pair(kind, classes, n):
    with gzip.open(f"{DATA}{kind}-images-idx3-ubyte.gz") as f:
        images = np.frombuffer(f.read(), np.uint8, offset=16).reshape(-1, 784)
    with gzip.open(f"{DATA}{kind}-labels-idx1-ubyte.gz") as f:
        labels = np.frombuffer(f.read(), np.uint8, offset=8)
    picked = np.flatnonzero((labels == classes[0]) | (labels == classes[1]))[:n]
    return images[picked] / 255.0, np.where(labels[picked] == classes[0], 1.0, -1.0)


# LIBSVM's C library through its own structures (svm.h of 3.24).
class Node(ctypes.Structure):
    _fields_ = [("index", ctypes.c_int), ("value", ctypes.c_double)]


class Problem(ctypes.Structure):
    _fields_ = [("l", ctypes.c_int), ("y", ctypes.POINTER(ctypes.c_double)),
                ("x", ctypes.POINTER(ctypes.POINTER(Node)))]


class Parameter(ctypes.Structure):
    _fields_ = [("svm_type", ctypes.c_int), ("kernel_type", ctypes.c_int), ("degree", ctypes.c_int),
                ("gamma", ctypes.c_double), ("coef0", ctypes.c_double), ("cache_size", ctypes.c_double),
                ("eps", ctypes.c_double), ("C", ctypes.c_double), ("nr_weight", ctypes.c_int),
                ("weight_label", ctypes.POINTER(ctypes.c_int)), ("weight", ctypes.POINTER(ctypes.c_double)),
                ("nu", ctypes.c_double), ("p", ctypes.c_double), ("shrinking", ctypes.c_int),
                ("probability", ctypes.c_int)]


def load_libsvm():
    name = ctypes.util.find_library("svm")
    if name is None:
        return None
    lib = ctypes.CDLL(name)
    lib.svm_train.restype = ctypes.c_void_p
    lib.svm_train.argtypes = [ctypes.POINTER(Problem), ctypes.POINTER(Parameter)]
    lib.svm_free_and_destroy_model.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
    lib.svm_set_print_string_function.argtypes = [ctypes.c_void_p]
    quiet = ctypes.CFUNCTYPE(None, ctypes.c_char_p)(lambda s: None)
    lib.svm_set_print_string_function(ctypes.cast(quiet, ctypes.c_void_p))
    lib.quiet = quiet  # kept alive with the library
    return lib


def libsvm_problem(X, y):
    rows = []
    for row in X:
        nz = np.flatnonzero(row)
        nodes = (Node * (len(nz) + 1))()
        for k, j in enumerate(nz):
            nodes[k].index, nodes[k].value = int(j) + 1, float(row[j])
        nodes[len(nz)].index = -1
        rows.append(nodes)
    x = (ctypes.POINTER(Node) * len(rows))(*[ctypes.cast(r, ctypes.POINTER(Node)) for r in rows])
    problem = Problem(len(rows), (ctypes.c_double * len(y))(*y), x)
    problem.keep = rows
    return problem


def time_libsvm(lib, problem, C, gamma):
    param = Parameter(svm_type=0, kernel_type=2, degree=3, gamma=gamma, coef0=0, cache_size=200, eps=1e-3, C=C,
                      nr_weight=0, nu=0.5, p=0.1, shrinking=1, probability=0)
    start = time.perf_counter()
    model = ctypes.c_void_p(lib.svm_train(ctypes.byref(problem), ctypes.byref(param)))
    seconds = time.perf_counter() - start
    lib.svm_free_and_destroy_model(ctypes.byref(model))
    return seconds


def timed(fit):
    start = time.perf_counter()
    model = fit()
    return time.perf_counter() - start, model


def svc_objective(model, X, gamma):
    """sum |a| - 1/2 (ya)' K (ya) over the support vectors."""
    ya = model.dual_coef_.ravel()
    S = X[model.support_]
    sq = (S * S).sum(1)
    K = np.exp(-gamma * np.maximum(sq[:, None] + sq[None, :] - 2 * S @ S.T, 0))
    return np.abs(ya).sum() - 0.5 * ya @ K @ ya


def run_case(pair, n, C, reps, libsvm_reps, lib):
    X, y = read_pair("train", PAIRS[pair], n)
    Xt, _ = read_pair("t10k", PAIRS[pair], 2000)
    gamma = 1.0 / (X.shape[1] * X.var())
    sigma = math.sqrt(1.0 / (2.0 * gamma))
    problem = libsvm_problem(X, y) if lib is not None else None
    best = {"svc": math.inf, "libsvm": math.inf, "q1": math.inf, "q8": math.inf}
    models = {}
    for rep in range(reps):
        for side in best:
            if side == "libsvm":
                if lib is not None and rep < libsvm_reps:
                    best[side] = min(best[side], time_libsvm(lib, problem, C, gamma))
                continue
            if side == "svc":
                fit = lambda: SVC(C=C, gamma=gamma, tol=1e-3, cache_size=200).fit(X, y)
            else:
                threads = 1 if side == "q1" else 8
                fit = lambda: quorvel.MultiTaskSVC(sigma=sigma, mu=float("inf"), C=C, tol=1e-3,
                                                   threads=threads).fit(X, y)
            seconds, models[side] = timed(fit)
            best[side] = min(best[side], seconds)
    q1, q8, svc = models["q1"], models["q8"], models["svc"]
    same = all(np.array_equal(getattr(q1, a), getattr(q8, a)) for a in ("alpha_", "bias_", "support_vectors_"))
    ours = q1.fit_info_["objective"]
    theirs = svc_objective(svc, X, gamma)
    agree = np.mean(q1.predict(Xt) == svc.predict(Xt))
    return best, same, (ours - theirs) / abs(theirs), agree, len(q1.alpha_), len(svc.support_)


def slope(ns, ts):
    lx, ly = np.log(ns), np.log(ts)
    return float(np.polyfit(lx, ly, 1)[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="2000,6000,12000")
    parser.add_argument("--C", default="1,10")
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--libsvm-reps", type=int, default=1, help="LIBSVM's runs (its column is for reference)")
    parser.add_argument("--no-libsvm", action="store_true")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    costs = [float(c) for c in args.C.split(",")]
    lib = None if args.no_libsvm else load_libsvm()
    with open("/proc/loadavg") as f:
        load = f.read().split()[0]
    print(f"best of {args.reps} (LIBSVM: {args.libsvm_reps}), sides alternating; tolerance 1e-3; SVC and LIBSVM "
          f"cache 200 MB, quorvel 200 MB; load average {load} at the start\n")
    print("| pair | N | C | SVC | LIBSVM | quorvel 1 thread | 1 thread / SVC | quorvel 8 threads | 8 threads / SVC "
          "| 1 / LIBSVM | same bits 1 and 8 | objective gap to SVC | labels agree | nSV quorvel / SVC |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|")
    growth = {}
    misses = []
    for pair in PAIRS:
        for C in costs:
            for n in sizes:
                best, same, gap, agree, nsv, svcsv = run_case(pair, n, C, args.reps, args.libsvm_reps, lib)
                r1, r8 = best["q1"] / best["svc"], best["q8"] / best["svc"]
                rl = best["q1"] / best["libsvm"] if lib is not None else math.nan
                growth.setdefault((pair, C), []).append((n, best["q1"], best["svc"], best["libsvm"]))
                lsv = f"{best['libsvm']:.2f} s" if lib is not None else "-"
                print(f"| {pair} | {n} | {C:g} | {best['svc']:.2f} s | {lsv} | {best['q1']:.2f} s | {r1:.2f} | "
                      f"{best['q8']:.3f} s | {r8:.3f} | {rl:.2f} | {'yes' if same else 'NO'} | {gap:.1e} | "
                      f"{100 * agree:.2f}% | {nsv} / {svcsv} |", flush=True)
                if n >= 6000 and r1 > 0.5:
                    misses.append(f"{pair} N={n} C={C:g}: 1 thread {r1:.2f}x SVC (target <= 0.5)")
                if n == 12000 and r8 > 0.05:
                    misses.append(f"{pair} N={n} C={C:g}: 8 threads {r8:.3f}x SVC (target <= 0.05)")
                if not same:
                    misses.append(f"{pair} N={n} C={C:g}: 1 and 8 threads gave other bits")
    if len(sizes) >= 2:
        print("\nGrowth exponent over N (least squares of log time on log N):")
        for (pair, C), rows in growth.items():
            ns = [r[0] for r in rows]
            e1, es = slope(ns, [r[1] for r in rows]), slope(ns, [r[2] for r in rows])
            el = slope(ns, [r[3] for r in rows]) if lib is not None else math.nan
            print(f"- {pair} C={C:g}: quorvel 1 thread {e1:.2f} (target <= 2.0), SVC {es:.2f}, LIBSVM {el:.2f}")
            if e1 > 2.0:
                misses.append(f"{pair} C={C:g}: growth exponent {e1:.2f} on one thread (target <= 2.0)")
    print("\nTargets: " + ("all met." if not misses else "MISSED:\n- " + "\n- ".join(misses)))


if __name__ == "__main__":
    main()
