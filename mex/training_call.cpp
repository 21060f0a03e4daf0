/*
 * Moves a training call between the host and the solver: inputs are read and checked into plain
 * task views, laid out as a sample set with solver state, and later turned into output matrices.
 * Failures travel back as a message, null meaning success. readTrainingInputs must succeed before
 * buildTraining, which fills the set and state that the solver, writeModel and releaseTraining
 * then share. writeModel only reads them, so the release has to come after it.
 */
#include "training_call.h"

#include <cstdint>
#include <limits>
#include <new>

#include "host_allocator.h"
#include "train.h"

namespace quorvel::mex {

Failure readTrainingInputs(const mxArray* const prhs[], TrainingInputs& inputs) {
    if (!mxIsStruct(prhs[0])) return "Input must be a structure.";
    if (Failure failure = readTaskCount(prhs[0], inputs.taskCount)) return failure;
    inputs.tasks.reset(new (std::nothrow) TaskData[inputs.taskCount]());
    if (!inputs.tasks) return "Not enough memory.";
    // Sample indices are int32 in the solvers, so N must fit int32 here.
    constexpr uint64_t maxSamples = std::numeric_limits<int32_t>::max();
    if (Failure failure =
            readTasks(prhs[0], inputs.tasks.get(), inputs.taskCount, LabelRule::plusMinusOne, maxSamples)) {
        return failure;
    }
    if (Failure failure = readKernelSetup(prhs, inputs.kernels)) return failure;
    return readFirstDouble(prhs[4], 5, inputs.C);
}

Failure buildTraining(const TrainingInputs& inputs, const Allocator& allocator, SampleSet& set,
                      SolverState& state) {
    // The whole working memory asked for once, before any request: the
    // rows, their references, labels, task ids, alpha, the error cache and
    // the biases.
    const SampleSizes sizes = sizeSamples(inputs.tasks.get(), inputs.taskCount);
    // Doubles keep the product from wrapping: 2147483647 samples of as many features need about
    // 2^65 bytes, more than a 64-bit integer holds. With 8-byte pointers and d = 10, one sample
    // takes 80 + 8 + 24 + 4 = 116 bytes.
    const double n = sizes.sampleCount, d = sizes.dimension;
    if (!memoryAtHand(n * (d * sizeof(double) + sizeof(double*) + 3 * sizeof(double) + sizeof(int32_t)) +
                      static_cast<double>(inputs.taskCount) * sizeof(double))) {
        return "Not enough memory.";
    }
    PerSampleArrays extras;
    Status status =
        buildSampleSet(inputs.tasks.get(), inputs.taskCount, BuildFor::training, allocator, set, extras);
    if (status != Status::ok) return memoryFailure(status);
    // Both arrays came with the sample set's requests, but from here the state holds them, and
    // releaseTraining looks for them there.
    state.alpha = extras.alpha;
    state.errorCache = extras.errorCache;
    state.C = inputs.C;
    status = obtainTaskBias(allocator, inputs.taskCount, state);
    return status == Status::ok ? nullptr : memoryFailure(status);
}

Failure memoryFailure(Status status) {
    return status == Status::noMemoryForErrorCache ? "Not enough memory for error cache." : "Not enough memory.";
}

void releaseTraining(SampleSet& set, SolverState& state, const Allocator& allocator) {
    giveBack(allocator, set.rowStore);
    giveBack(allocator, set.rows);
    giveBack(allocator, set.labels);
    giveBack(allocator, state.errorCache);
    giveBack(allocator, state.alpha);
    giveBack(allocator, set.taskIds);
    giveBack(allocator, state.taskBias);
}

Failure writeModel(mxArray* plhs[], const SampleSet& set, const SolverState& state) {
    const int32_t supportCount = countSupportVectors(set, state);
    // Three doubles per support vector besides its features: alpha, task id and label. With 3
    // support vectors, 2 features and 4 tasks that is 3 * 5 + 4 + 1 = 20 doubles, 160 bytes.
    const double outputBytes = (static_cast<double>(supportCount) * (set.dimension + 3.0) + state.taskCount + 1.0) *
                               static_cast<double>(sizeof(double));
    // Asked before the first matrix is created, so a refusal leaves plhs untouched.
    if (!memoryAtHand(outputBytes)) return "Not enough memory.";
    const auto rows = static_cast<mwSize>(supportCount);
    plhs[5] = mxCreateDoubleMatrix(1, 1, mxREAL);
    mxGetPr(plhs[5])[0] = static_cast<double>(supportCount);
    plhs[0] = mxCreateDoubleMatrix(rows, 1, mxREAL);
    plhs[1] = mxCreateDoubleMatrix(rows, 1, mxREAL);
    plhs[3] = mxCreateDoubleMatrix(rows, static_cast<mwSize>(set.dimension), mxREAL);
    plhs[4] = mxCreateDoubleMatrix(rows, 1, mxREAL);
    plhs[2] = mxCreateDoubleMatrix(static_cast<mwSize>(state.taskCount), 1, mxREAL);
    extractModel(set, state,
                 {mxGetPr(plhs[0]), mxGetPr(plhs[1]), mxGetPr(plhs[2]), mxGetPr(plhs[3]), mxGetPr(plhs[4]),
                  supportCount});
    return nullptr;
}

}  // namespace quorvel::mex
