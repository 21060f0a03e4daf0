# Peak resident growth of one MultiTaskSVC.fit on N = 12000, d = 784 (X 72 MiB):
# the process's high-water mark after the fit less its resident size before it.
# X is built in place, chunk by chunk, so nothing before the fit peaks higher.
# Run from the repository root after a build: PYTHONPATH=build/Release/python python3 bench/python_fit_memory.py none|first|last|middle|fortran [fast|exact]
import resource, sys, time
import numpy as np
from quorvel import MultiTaskSVC

def rss_mib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * resource.getpagesize() / 2**20

mode = sys.argv[1]
solver = sys.argv[2] if len(sys.argv) > 2 else "fast"
rng = np.random.default_rng(0)
N, d = 12000, 784
task_col = {"none": None, "fortran": None, "first": 0, "last": d, "middle": 400}[mode]
X = np.empty((N, d + (task_col is not None)), order="F" if mode == "fortran" else "C")
features = [c for c in range(X.shape[1]) if c != task_col]
for start in range(0, N, 500):
    block = rng.random((min(500, N - start), d))
    X[start:start + len(block), features] = block
if task_col is not None:
    X[:, task_col] = rng.integers(1, 3, N)
y = np.where(X[:, features[0]] + X[:, features[1]] > 1.0, 1, -1)
kw = dict(threads=4, task_column=task_col, solver=solver)
MultiTaskSVC(**kw).fit(X[:50], y[:50])
before = rss_mib()
t = time.time()
clf = MultiTaskSVC(**kw).fit(X, y)
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(f"{mode:8s} X {X.nbytes/2**20:.1f} MiB  peak above the start of fit {peak-before:.1f} MiB  ({time.time()-t:.1f} s, {len(clf.alpha_)} SV)")
