// The binding's prediction entry: the checks of a prediction call and the
// decision values and labels of its rows, over views of the caller's
// arrays. Plain C++ without Python, like the training entry.
#pragma once

#include <cstdint>

#include "kernel_setup.h"
#include "views.h"

namespace quorvel::python {

// A trained model in quorvel_mex's output form, read in place.
struct ModelView {
    VectorView<double> supportAlpha;
    VectorView<double> supportTaskIds;  // whole numbers, 1 .. taskBias.length
    VectorView<double> taskBias;
    MatrixView supportRows;             // one row per support vector
    VectorView<double> supportLabels;
};

struct PredictCall {
    MatrixView X;                 // N x d test rows
    VectorView<int32_t> taskIds;  // N task ids, 1 .. the model's task count
    KernelSetup kernels;
    ModelView model;
    VectorView<double> labels;    // N test labels, or none (length 0): only the error rate reads them
    int32_t threads = 0;          // threads of predictLabels; 0: defaultThreadCount() (thread_count.h)
};

// Null when the call may run, else the sentence that says what is wrong:
// as many support task ids, labels and rows as multipliers (at most
// int32's maximum), support task ids whole numbers from 1 to the bias
// count, X as wide as the support rows, one task id per row of X, each with
// a bias, N within int32, labels for every row or none, and a thread count
// from 0 to maxThreadCount, no Gaussian width whose square underflows or
// overflows (kernels.h). Other values are taken as they are. Throws
// std::bad_alloc when memory runs out.
const char* checkPredictCall(const PredictCall& call);

// Both entries below check the call as checkPredictCall does and read
// every id once, so the ids checked are the ids used, whatever another
// thread writes into the caller's arrays meanwhile.

// Writes values[i], the decision value of row i of X (in X's row order),
// on call.threads threads (as predictLabels), the same bits for every count.
// Returns checkPredictCall's message, or null. Throws std::bad_alloc when
// memory runs out.
const char* decisionValues(const PredictCall& call, double* values);

// Writes labels[i] = +1 where row i's decision value is positive, else -1,
// the very sign of decisionValues (settled by the core's enclosures where
// they can), and errorRate, the core's error rate against call.labels (0
// without labels). Returns checkPredictCall's message, "Not enough
// memory.", or null. Throws std::bad_alloc when memory runs out.
const char* predictLabels(const PredictCall& call, int32_t* labels, double& errorRate);

}  // namespace quorvel::python
