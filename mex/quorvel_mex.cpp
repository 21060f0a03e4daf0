// quorvel_mex: trains the multi-task SVM.
//
//   [alpha, svTask, bias, svX, svY, nSV] = quorvel_mex(tasks, ktype, kwidth, mu, C)
//
// Thin gateway: check the arguments, build the sample set and solver state
// from host memory, train, write the model into six new matrices, release.
#include "error_id.h"
#include "host_allocator.h"
#include "host_stop.h"
#include "mex.h"
#include "thread_count.h"
#include "train.h"
#include "training_call.h"

namespace {

using quorvel::Allocator;
using quorvel::mex::Failure;
using quorvel::mex::releaseTraining;
using quorvel::mex::writeModel;

// One training call. Returns the message to raise, or null after the six
// outputs are stored and every working array is released. On a failed
// request the host reclaims what the call still holds.
Failure train(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 5) return "5 inputs required.";
    if (nlhs != 6) return "6 outputs required.";

    quorvel::mex::TrainingInputs inputs;
    if (Failure failure = quorvel::mex::readTrainingInputs(prhs, inputs)) return failure;
    const Allocator allocator = quorvel::mex::hostAllocator();
    quorvel::SampleSet set;
    quorvel::SolverState state;
    if (Failure failure = quorvel::mex::buildTraining(inputs, allocator, set, state)) return failure;

    quorvel::Training training{set, inputs.kernels, state, quorvel::mex::hostStopCheck()};
    training.threads = quorvel::defaultThreadCount();  // QUORVEL_THREADS, else every CPU of the affinity mask
    const quorvel::TrainOutcome outcome = quorvel::trainModel(training);
    if (outcome != quorvel::TrainOutcome::converged) {
        releaseTraining(set, state, allocator);
        return outcome == quorvel::TrainOutcome::stopped ? "Training was interrupted." : "Training did not converge.";
    }
    if (Failure failure = writeModel(plhs, set, state)) {
        releaseTraining(set, state, allocator);
        return failure;
    }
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
