// quorvel_mex: trains the multi-task SVM.
//
//   [alpha, svTask, bias, svX, svY, nSV] = quorvel_mex(tasks, ktype, kwidth, mu, C)
//
// Thin gateway: check the arguments, build the sample set and solver state
// from host memory, train, write the model into six new matrices, release.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "arguments.h"
#include "error_id.h"
#include "host_allocator.h"
#include "host_stop.h"
#include "mex.h"
#include "samples.h"
#include "solver_state.h"
#include "train.h"

namespace {

using quorvel::Allocator;
using quorvel::Status;
using quorvel::mex::Failure;

Failure memoryFailure(Status status) {
    return status == Status::noMemoryForErrorCache ? "Not enough memory for error cache." : "Not enough memory.";
}

// Gives every working array back in the documented order.
void releaseTraining(quorvel::SampleSet& set, quorvel::SolverState& state, const Allocator& allocator) {
    for (uint32_t k = 0; k < set.sampleCount; ++k) quorvel::giveBack(allocator, set.rows[k]);
    quorvel::giveBack(allocator, set.rows);
    quorvel::giveBack(allocator, set.labels);
    quorvel::giveBack(allocator, state.errorCache);
    quorvel::giveBack(allocator, state.alpha);
    quorvel::giveBack(allocator, set.taskIds);
    quorvel::giveBack(allocator, state.taskBias);
}

// Outputs 1 to 6: the support vectors (nSV rows each), the T task biases and
// nSV itself.
void writeModel(mxArray* plhs[], const quorvel::SampleSet& set, const quorvel::SolverState& state) {
    const int32_t supportCount = quorvel::countSupportVectors(set, state);
    const auto rows = static_cast<mwSize>(supportCount);
    plhs[5] = mxCreateDoubleMatrix(1, 1, mxREAL);
    mxGetPr(plhs[5])[0] = static_cast<double>(supportCount);
    plhs[0] = mxCreateDoubleMatrix(rows, 1, mxREAL);
    plhs[1] = mxCreateDoubleMatrix(rows, 1, mxREAL);
    plhs[3] = mxCreateDoubleMatrix(rows, static_cast<mwSize>(set.dimension), mxREAL);
    plhs[4] = mxCreateDoubleMatrix(rows, 1, mxREAL);
    plhs[2] = mxCreateDoubleMatrix(static_cast<mwSize>(state.taskCount), 1, mxREAL);
    quorvel::extractModel(set, state,
                          {mxGetPr(plhs[0]), mxGetPr(plhs[1]), mxGetPr(plhs[2]), mxGetPr(plhs[3]),
                           mxGetPr(plhs[4]), supportCount});
}

// One training call. Returns the message to raise, or null after the six
// outputs are stored and every working array is released. On a failed
// request the host reclaims what the call still holds.
Failure train(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 5) return "5 inputs required.";
    if (nlhs != 6) return "6 outputs required.";
    if (!mxIsStruct(prhs[0])) return "Input must be a structure.";

    std::size_t taskCount = 0;
    if (Failure failure = quorvel::mex::readTaskCount(prhs[0], taskCount)) return failure;
    // The task views are ours, not a working array of the call: nothrow new
    // keeps them out of the host's request order, and they are gone before
    // any message is raised.
    std::unique_ptr<quorvel::TaskData[]> tasks(new (std::nothrow) quorvel::TaskData[taskCount]());
    if (!tasks) return "Not enough memory.";
    // Sample indices are int32 in the solver, so N must fit int32 here.
    constexpr uint64_t maxSamples = std::numeric_limits<int32_t>::max();
    if (Failure failure = quorvel::mex::readTasks(prhs[0], tasks.get(), taskCount,
                                                  quorvel::mex::LabelRule::plusMinusOne, maxSamples)) {
        return failure;
    }
    quorvel::KernelSetup kernels;
    if (Failure failure = quorvel::mex::readKernelSetup(prhs, kernels)) return failure;
    quorvel::SolverState state;
    if (Failure failure = quorvel::mex::readFirstDouble(prhs[4], 5, state.C)) return failure;

    const Allocator allocator = quorvel::mex::hostAllocator();
    quorvel::SampleSet set;
    quorvel::PerSampleArrays extras;
    Status status = quorvel::buildSampleSet(tasks.get(), taskCount, quorvel::BuildFor::training, allocator, set,
                                            extras);
    if (status != Status::ok) return memoryFailure(status);
    state.alpha = extras.alpha;
    state.errorCache = extras.errorCache;
    status = quorvel::obtainTaskBias(allocator, taskCount, state);
    if (status != Status::ok) return memoryFailure(status);

    quorvel::Training training{set, kernels, state, quorvel::mex::hostStopCheck()};
    const quorvel::TrainOutcome outcome = quorvel::trainModel(training);
    if (outcome != quorvel::TrainOutcome::converged) {
        releaseTraining(set, state, allocator);
        return outcome == quorvel::TrainOutcome::stopped ? "Training was interrupted." : "Training did not converge.";
    }
    writeModel(plhs, set, state);
    releaseTraining(set, state, allocator);
    return nullptr;
}

}  // namespace

// The error is raised only here, after train has returned: nothing of ours
// is live then, and no try block stands between the raise and the host,
// which may unwind through this frame by an exception of its own. Our code
// throws nothing (nothrow new, no containers), so there is nothing to catch.
extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const Failure failure = train(nlhs, plhs, nrhs, prhs);
    if (failure != nullptr) quorvel::mex::raiseFailure(failure);
}
