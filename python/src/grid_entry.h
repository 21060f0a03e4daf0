// The binding's grid entry: a whole cross-validated (C, mu) grid for one
// pair of kernels (core/grid), over views of the caller's arrays, with the
// checks of the call. Plain C++ without Python, as the training entry.
#pragma once

#include <cstdint>
#include <vector>

#include "fit_entry.h"
#include "grid_search.h"
#include "kernel_setup.h"
#include "stop_check.h"
#include "views.h"

namespace quorvel::python {

struct GridCall {
    MatrixView X;                 // N x d features
    VectorView<double> labels;    // N labels, -1 or +1
    VectorView<int32_t> taskIds;  // N task ids, 1 .. taskCount
    VectorView<int32_t> folds;    // N folds, 0 (in none) .. the number of folds
    int64_t taskCount = 1;
    KernelSpec sharedKernel, taskKernel;  // types 0 (linear) or 1 (Gaussian)
    std::vector<double> Cs, mus;  // each above 0 (Inf allowed), at least one
    GridOptions options;
    bool decision = false;        // also every row's decision value under its fold's training
};

// The grid's figures in the caller's row order, column-major as NumPy's
// Fortran order: wrong is Cs x mus x folds x T, tested folds x T,
// objective and iterations Cs x mus x folds, decision Cs x mus x N (empty
// unless asked for).
struct GridOutput {
    std::vector<double> wrong, tested, objective, iterations, decision;
    int32_t foldCount = 0;
    double seconds = 0.0, kernelSeconds = 0.0;
    bool wholeKernels = false;
};

// Null when the call may run, else the sentence that says what is wrong: as
// checkFitCall for X, y, the task ids and the kernel types, and one fold per
// row from 0 up with at least one row in a fold, at least one C and one mu,
// every one above 0, a tolerance above 0, a thread count from 0 to 1024
// and a budget of 0 MB or more.
const char* checkGridCall(const GridCall& call);

// Checks the call, then solves the grid. Every working array is given back
// either way. Throws std::bad_alloc only when the binding's own staging
// memory runs out.
FitResult solveGridCall(const GridCall& call, const StopCheck& stop, GridOutput& output);

}  // namespace quorvel::python
