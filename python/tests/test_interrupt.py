"""Ctrl-C stops a training: SIGINT during an endless training raises
KeyboardInterrupt in the training's caller, and the next training runs."""
import os
import subprocess
import sys
import textwrap

import pytest


@pytest.mark.parametrize("solver", ["exact", "fast"])
def test_sigint_stops_an_endless_training(solver):
    script = textwrap.dedent(
        """
        import os, signal, threading
        import numpy as np
        from quorvel import MultiTaskSVC
        rng = np.random.default_rng(0)
        X = rng.normal(size=(2000, 2))
        y = np.where(rng.random(2000) < 0.5, 1, -1)
        # Random labels, narrow kernels, a huge C: the multipliers never settle.
        clf = MultiTaskSVC(sigma=0.1, C=1e300, solver="SOLVER")
        threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
        try:
            clf.fit(X, y)
            print("finished")
        except KeyboardInterrupt:
            print("interrupted")
        print("next", MultiTaskSVC().fit(X[:50], y[:50]).score(X[:50], y[:50]) > 0.5)
        """
    ).replace("SOLVER", solver)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                            env=os.environ)
    assert result.stdout.split() == ["interrupted", "next", "True"], result.stderr


# Three classes of endless pairs, side by side on worker threads (the
# rules' sizes made small), where Python runs no signal handler: the main
# thread's wait takes the Ctrl-C, or a pair fails, and every pair still
# training stops instead of holding the exit.
SIDE_BY_SIDE = """
import os, signal, threading, time
import numpy as np
import quorvel._estimator as estimator
from quorvel import MultiTaskSVC
estimator._BYTES_FOR_SIDE_BY_SIDE = estimator._BYTES_PER_PAIR_AT_ONCE = 1
rng = np.random.default_rng(0)
X = rng.normal(size=(3000, 2))
y = rng.integers(0, 3, 3000)
clf = MultiTaskSVC(sigma=0.1, C=1e300, threads=3)
"""


@pytest.mark.parametrize(
    "trigger, expected",
    [
        ("threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()", "interrupted"),
        # The first pair to start fails after a while; the other two never
        # end on their own.
        ("""
         import itertools
         train, started = MultiTaskSVC._fit_pair, itertools.count()
         def failing(*args, **kw):
             if next(started) == 0:
                 time.sleep(0.3)
                 raise RuntimeError("pair failed")
             return train(*args, **kw)
         MultiTaskSVC._fit_pair = failing
         """, "failed"),
    ],
)
def test_pairs_side_by_side_all_stop_on_ctrl_c_or_a_failed_pair(trigger, expected):
    script = SIDE_BY_SIDE + textwrap.dedent(trigger) + textwrap.dedent(
        """
        try:
            clf.fit(X, y)
            print("finished")
        except KeyboardInterrupt:
            print("interrupted")
        except RuntimeError as e:
            print("failed" if str(e) == "pair failed" else repr(e))
        print("alone", threading.active_count())
        """
    )
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                            env=os.environ)
    assert result.stdout.split() == [expected, "alone", "1"], result.stderr
