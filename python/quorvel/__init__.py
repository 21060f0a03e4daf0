"""quorvel: a multi-task kernel SVM with one bias per task.

MultiTaskSVC is a scikit-learn classifier over the same C++ core as the
Octave/MATLAB modules quorvel_mex and predquorvel_mex.
"""
from ._core import ConvergenceError
from ._estimator import MultiTaskSVC

__all__ = ["MultiTaskSVC", "ConvergenceError"]
