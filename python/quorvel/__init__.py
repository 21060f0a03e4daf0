"""quorvel: a multi-task kernel SVM with one bias per task.

MultiTaskSVC is a scikit-learn classifier over the same C++ core as the
Octave/MATLAB modules quorvel_mex and predquorvel_mex; MultiTaskSVCCV chooses
its C, mu and widths by cross-validation, a whole grid at once.
"""
from ._core import ConvergenceError
from ._cv import MultiTaskSVCCV
from ._estimator import MultiTaskSVC

__all__ = ["MultiTaskSVC", "MultiTaskSVCCV", "ConvergenceError"]
