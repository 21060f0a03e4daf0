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
#include "host_allocator.h"
#include "host_stop.h"
#include "mex.h"
#include "samples.h"
#include "solver_state.h"
#include "train.h"
#include "training_outputs.h"

namespace {

using quorvel::Allocator;
using quorvel::Status;
using quorvel::mex::Failure;
using quorvel::mex::memoryFailure;
using quorvel::mex::releaseTraining;
using quorvel::mex::writeModel;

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
// is live then, and no try block stands between mexErrMsgTxt and the host,
// which may unwind through this frame by an exception of its own. Our code
// throws nothing (nothrow new, no containers), so there is nothing to catch.
extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const Failure failure = train(nlhs, plhs, nrhs, prhs);
    if (failure != nullptr) mexErrMsgTxt(failure);
}
