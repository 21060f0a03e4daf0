"""Python threads around the core: the interpreter exiting while a thread is
inside a training or a prediction, inputs changed by another thread during a
call, and two fits of one estimator at once."""
import os
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

from quorvel import MultiTaskSVC

# A training that never ends on its own (random labels, narrow kernels, a
# huge C: the multipliers never settle), under either solver.
ENDLESS = """
import os, signal, sys, threading, time
import numpy as np
from quorvel import MultiTaskSVC
rng = np.random.default_rng(0)
X = rng.normal(size=(2000, 2))
y = np.where(rng.random(2000) < 0.5, 1, -1)
endless = MultiTaskSVC(sigma=0.1, C=1e300, solver=sys.argv[1])
def predict_forever():
    # Short calls, so that some call ends while the interpreter finalizes.
    clf = MultiTaskSVC(C=10).fit(X, y)
    while True:
        clf.predict(X[:500])
        clf.decision_function(X[:500])
"""


def run(script, *args):
    result = subprocess.run([sys.executable, "-c", ENDLESS + textwrap.dedent(script), *args], capture_output=True,
                            text=True, timeout=120, env=os.environ)
    return result.returncode, result.stdout.split(), result.stderr


@pytest.mark.parametrize("work", ["exact", "fast", "predict"])
def test_exit_while_a_daemon_thread_is_in_the_core(work):
    # The interpreter finalizes while the thread trains (or predicts): the
    # thread must not take the GIL back, and the exit must not wait for it.
    code, out, err = run(
        """
        target = predict_forever if sys.argv[1] == "predict" else (lambda: endless.fit(X, y))
        threading.Thread(target=target, daemon=True).start()
        time.sleep(0.5)
        print("exiting")
        """,
        work,
    )
    assert (code, out) == (0, ["exiting"]), err


@pytest.mark.parametrize("solver", ["exact", "fast"])
def test_keyboard_interrupt_in_join_while_a_worker_trains(solver):
    # Ctrl-C lands in the main thread's join(); the worker goes on training
    # as the interpreter exits.
    code, out, err = run(
        """
        worker = threading.Thread(target=endless.fit, args=(X, y))
        worker.start()
        threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
        try:
            worker.join()
        except KeyboardInterrupt:
            print("interrupted")
        if worker.is_alive():
            print("alive")  # this interpreter's exit would wait for the worker
            sys.stdout.flush()
            os._exit(0)
        """,
        solver,
    )
    if out == ["interrupted", "alive"]:
        pytest.skip("this Python's exit waits for a worker interrupted in join()")
    assert (code, out) == (0, ["interrupted"]), err


def test_task_ids_changed_by_another_thread_during_the_calls():
    # Another thread flips every task id (and the grid's every fold) between
    # 1 and 2 while the entries run without the GIL: each must be read once, so that the id checked
    # is the id used (read twice, the grouping by task wrote past its array;
    # an ASan build names the write, this one usually crashes in malloc).
    code, out, err = run(
        """
        from quorvel import _core
        n = 100000
        labels = np.where(rng.random(n) < 0.5, 1.0, -1.0)
        rows = (labels * (1 + rng.random(n)))[:, None]
        ids = np.ones(n, dtype=np.int32)
        folds = np.ones(3000, dtype=np.int32)
        done = False
        def flip():
            while not done:
                ids[:] = 1
                folds[:] = 1
                ids[:] = 2
                folds[:] = 2
        threading.Thread(target=flip, daemon=True).start()
        kernels = ((0, 0), (1.0, 1.0), 1.0)
        end = time.monotonic() + 2
        while time.monotonic() < end:
            model = _core.fit(rows, labels, ids, 2, *kernels, 1.0, sys.argv[1])[:5]
            assert set(model[1]) <= {1.0, 2.0} and len(model[2]) == 2
            predicted, _ = _core.predict(rows, ids, *kernels, *model, threads=2)
            assert set(predicted) <= {-1, 1}
            assert np.all(np.isfinite(_core.decision_function(rows, ids, *kernels, *model)))
            grid = _core.grid(rows[:3000], labels[:3000], ids[:3000], 2, (0, 0), (1.0, 1.0), [1.0], [1.0], folds)
            assert grid["wrong"].sum() <= 3000
        done = True
        print("done")
        """,
        "exact",
    )
    assert (code, out) == (0, ["done"]), err


def test_two_fits_of_one_estimator_at_once_leave_one_calls_model():
    # A long fit starts, a short one on other classes, tasks and widths
    # starts and ends during it: the estimator must end up wholly one call's,
    # not the short call's classes_ and tasks_ beside the long call's model.
    rng = np.random.default_rng(1)
    long_X = np.column_stack([rng.integers(1, 3, 6000), rng.normal(size=(6000, 2))])
    long_y = np.where(rng.random(6000) < 0.5, "a", "b")
    short_X = np.column_stack([rng.integers(7, 10, 60), rng.normal(size=(60, 3))])
    short_y = np.where(short_X[:, 1] > 0, 10, 20)
    params = dict(C=10.0, task_column=0, threads=1)
    shared = MultiTaskSVC(**params)
    long_fit = threading.Thread(target=shared.fit, args=(long_X, long_y))
    long_fit.start()
    time.sleep(0.05)
    shared.fit(short_X, short_y)
    long_fit.join()
    names = ("classes_", "tasks_", "n_features_in_", "sigma_", "alpha_", "bias_", "support_vectors_")
    state = [getattr(shared, name) for name in names]
    for X, y in ((long_X, long_y), (short_X, short_y)):
        alone = MultiTaskSVC(**params).fit(X, y)
        if all(np.array_equal(a, getattr(alone, n)) for a, n in zip(state, names)):
            return
    pytest.fail(f"a mix of two fits: classes_ {shared.classes_}, tasks_ {shared.tasks_}, bias_ {shared.bias_}")
