/*
 * Holds the steps that follow a solver run: turning a failed status into a message, copying the
 * model into host matrices and giving the working arrays back. writeModel must run before
 * releaseTraining, as it reads the set and the state.
 */
#include "training_outputs.h"

#include <cstdint>

#include "train.h"

namespace quorvel::mex {

Failure memoryFailure(Status status) {
    // Any other status, even ok, gets the general text, so call this only after a failure.
    return status == Status::noMemoryForErrorCache ? "Not enough memory for error cache." : "Not enough memory.";
}

void releaseTraining(SampleSet& set, SolverState& state, const Allocator& allocator) {
    for (uint32_t k = 0; k < set.sampleCount; ++k) giveBack(allocator, set.rows[k]);
    giveBack(allocator, set.rows);
    giveBack(allocator, set.labels);
    giveBack(allocator, state.errorCache);
    giveBack(allocator, state.alpha);
    giveBack(allocator, set.taskIds);
    giveBack(allocator, state.taskBias);
}

void writeModel(mxArray* plhs[], const SampleSet& set, const SolverState& state) {
    const int32_t supportCount = countSupportVectors(set, state);
    const auto rows = static_cast<mwSize>(supportCount);
    plhs[5] = mxCreateDoubleMatrix(1, 1, mxREAL);
    mxGetPr(plhs[5])[0] = static_cast<double>(supportCount);
    plhs[0] = mxCreateDoubleMatrix(rows, 1, mxREAL);
    plhs[1] = mxCreateDoubleMatrix(rows, 1, mxREAL);
    plhs[3] = mxCreateDoubleMatrix(rows, static_cast<mwSize>(set.dimension), mxREAL);
    plhs[4] = mxCreateDoubleMatrix(rows, 1, mxREAL);
    plhs[2] = mxCreateDoubleMatrix(static_cast<mwSize>(state.taskCount), 1, mxREAL);
    // The matrices must exist by now, since extractModel writes straight into their data. With no
    // support vectors, the per-vector ones have 0 rows.
    extractModel(set, state,
                 {mxGetPr(plhs[0]), mxGetPr(plhs[1]), mxGetPr(plhs[2]), mxGetPr(plhs[3]), mxGetPr(plhs[4]),
                  supportCount});
}

}  // namespace quorvel::mex
