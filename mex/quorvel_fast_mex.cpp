// quorvel_fast_mex: trains the multi-task SVM with the cached decomposition
// solver (core/fast).
//
//   [alpha, svTask, bias, svX, svY, nSV, info] = quorvel_fast_mex(tasks, ktype, kwidth, mu, C, options)
//
// Thin gateway, in the form of quorvel_mex: the same checks of the five
// inputs and the same messages, the same sample set from host memory and
// the same six outputs; then options and info.
#include "error_id.h"
#include "fast_options.h"
#include "fast_train.h"
#include "host_allocator.h"
#include "host_stop.h"
#include "mex.h"
#include "training_call.h"

namespace {

using quorvel::Allocator;
using quorvel::mex::Failure;
using quorvel::mex::releaseTraining;
using quorvel::mex::writeModel;

Failure outcomeFailure(quorvel::FastOutcome outcome) {
    switch (outcome) {
        case quorvel::FastOutcome::converged: return nullptr;
        case quorvel::FastOutcome::stopped: return "Training was interrupted.";
        case quorvel::FastOutcome::iterationLimitReached: return "Training did not converge.";
        case quorvel::FastOutcome::noMemory: break;
    }
    return "Not enough memory.";
}

// One training call. Returns the message to raise, or null after the
// outputs are stored and every working array is released. On a failed
// request the host reclaims what the call still holds.
Failure train(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 5 && nrhs != 6) return "5 or 6 inputs required.";
    if (nlhs != 6 && nlhs != 7) return "6 or 7 outputs required.";

    quorvel::mex::TrainingInputs inputs;
    if (Failure failure = quorvel::mex::readTrainingInputs(prhs, inputs)) return failure;
    quorvel::FastOptions options;
    if (nrhs == 6) {
        uint64_t rowCount = 0;
        for (std::size_t t = 0; t < inputs.taskCount; ++t) rowCount += static_cast<uint64_t>(inputs.tasks[t].rowCount);
        if (Failure failure = quorvel::mex::readFastOptions(prhs[5], rowCount, options)) return failure;
    }
    // The same requests, in the same order, as quorvel_mex makes; the error
    // cache, which this solver does not use, goes back at once.
    const Allocator allocator = quorvel::mex::hostAllocator();
    quorvel::SampleSet set;
    quorvel::SolverState state;
    if (Failure failure = quorvel::mex::buildTraining(inputs, allocator, set, state)) return failure;
    quorvel::giveBack(allocator, state.errorCache);

    // The solver's own arrays and the cache's bookkeeping come from the host
    // too; the cache's columns from the C library (fast_train.h says why).
    quorvel::FastInfo info;
    const quorvel::FastOutcome outcome =
        quorvel::trainFast(set, inputs.taskCount, inputs.kernels, state.C, options, quorvel::mex::hostStopCheck(),
                           allocator, state.alpha, state.taskBias, info);
    if (Failure failure = outcomeFailure(outcome)) {
        releaseTraining(set, state, allocator);
        return failure;
    }
    if (Failure failure = writeModel(plhs, set, state)) {
        releaseTraining(set, state, allocator);
        return failure;
    }
    if (nlhs == 7) plhs[6] = quorvel::mex::createInfoStruct(info);
    releaseTraining(set, state, allocator);
    return nullptr;
}

// Every error of the module is raised here, under its identifier
// (error_id.h), as both other modules raise theirs.
void raise(Failure failure) { quorvel::mex::raiseFailure(failure); }

}  // namespace

// As in quorvel_mex: the error is raised only after train has returned, with
// nothing of ours live; nothing of ours throws.
extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const Failure failure = train(nlhs, plhs, nrhs, prhs);
    if (failure != nullptr) raise(failure);
}
