// The binding's training entry: the checks of a training call and the call
// itself, over views of the caller's arrays. Plain C++ without Python, so
// the tests and the fuzzer hold it to its contract directly; the Python
// module only turns NumPy arrays into views and results into arrays.
#pragma once

#include <cstdint>
#include <vector>

#include "fast_train.h"
#include "kernel_setup.h"
#include "stop_check.h"
#include "views.h"

namespace quorvel::python {

enum class Solver { exact, fast };

struct FitCall {
    MatrixView X;                // N x d features
    VectorView<double> labels;   // N labels, -1 or +1
    VectorView<int32_t> taskIds; // N task ids, 1 .. taskCount
    int64_t taskCount = 1;
    KernelSetup kernels;         // kernel types 0 (linear) or 1 (Gaussian)
    double C = 1.0;
    Solver solver = Solver::exact;
    double tolerance = 1e-3;     // the fast solver's stopping tolerance
    int32_t threads = 0;         // threads of either solver; 0: defaultThreadCount() (thread_count.h)
    VectorView<double> weights;  // N sample weights, each finite and > 0 (fast solver only); length 0: none
};

// The six outputs of quorvel_mex, bit for bit the same for the same inputs:
// support vectors in ascending sample index (task by task), their rows
// column-major (supportCount x dimension), one bias per task.
struct FittedModel {
    std::vector<double> supportAlpha;
    std::vector<double> supportTaskIds;
    std::vector<double> taskBias;
    std::vector<double> supportRows;
    std::vector<double> supportLabels;
    int32_t supportCount = 0;
    int32_t dimension = 0;
    FastInfo fastInfo;  // the fast solver's account of its training (zeros after the exact solver)
};

enum class FitOutcome { trained, badCall, noMemory, stopped, notConverged };

struct FitResult {
    FitOutcome outcome;
    const char* message;  // one sentence; null when trained
};

// Null when the call may run, else the sentence that says what is wrong:
// N and d within int32, one label and one task id per row, labels -1 or
// +1, task ids from 1 to taskCount (itself from 1 to int32's maximum),
// kernel types 0 or 1, a thread count from 0 to maxThreadCount and, for
// the fast solver, a tolerance above 0, and no Gaussian width whose square
// underflows or overflows (kernels.h); weights none, or one per row with
// the fast solver (their values are checked as fit reads them). Other
// widths, mu and C are taken as they are, as quorvel_mex takes them.
// Throws std::bad_alloc when memory runs out.
const char* checkFitCall(const FitCall& call);

// The labels and task ids of a call, each read once from the caller's
// arrays: what the checks pass is what the training reads, even when
// another thread writes into the arrays meanwhile (a task id changed
// between the check and the grouping would send a row out of bounds).
struct FitColumns {
    std::vector<double> labels;
    std::vector<int32_t> taskIds;
};

// checkFitCall, having copied into columns the labels and task ids it checked.
const char* readFitCall(const FitCall& call, FitColumns& columns);

// Checks the call, then trains; the labels and task ids are read once,
// so the ones checked are the ones trained on, whatever another thread
// writes into the caller's arrays meanwhile. Ensures on trained: model holds the trained
// model; otherwise model is empty and message says why. Every working array
// is given back either way. Throws std::bad_alloc only when the binding's
// own staging memory runs out.
FitResult fit(const FitCall& call, const StopCheck& stop, FittedModel& model);

}  // namespace quorvel::python
