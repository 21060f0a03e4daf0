"""quorvel: a multi-task kernel SVM with one bias per task.

MultiTaskSVC is a scikit-learn classifier over the same C++ core as the
Octave/MATLAB modules; MultiTaskSVCCV chooses its C, mu and widths by
cross-validation, a whole grid at once; TaskStratifiedKFold cuts folds that
hold every task (scikit-learn's default folds over rows sorted by task do not).
"""
from ._core import ConvergenceError
from ._cv import MultiTaskSVCCV
from ._estimator import MultiTaskSVC
from ._split import TaskStratifiedKFold

__all__ = ["MultiTaskSVC", "MultiTaskSVCCV", "TaskStratifiedKFold", "ConvergenceError"]
