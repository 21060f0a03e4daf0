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
