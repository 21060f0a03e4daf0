// What both training gateways do alike around their solver: inputs 1 to 5,
// the sample set and solver state from host memory, the memory messages,
// the release of the working arrays and the six model outputs.
#pragma once

#include <cstddef>
#include <memory>

#include "allocator.h"
#include "arguments.h"
#include "mex.h"
#include "samples.h"
#include "solver_state.h"

namespace quorvel::mex {

// Inputs 1 to 5 of a training call. The task views are ours, not a working
// array of the call: nothrow new keeps them out of the host's request
// order, and they are gone before any message is raised.
struct TrainingInputs {
    std::unique_ptr<TaskData[]> tasks;
    std::size_t taskCount = 0;
    KernelSetup kernels;
    double C = 0.0;
};

// After the count checks: input 1 a struct array, then inputs 1 to 5 read
// and checked as quorvel_mex documents.
Failure readTrainingInputs(const mxArray* const prhs[], TrainingInputs& inputs);

// The sample set with alpha and the error cache, then the task biases, in
// that request order, after the C library has shown that all of them fit
// (host_allocator.h). On failure the host reclaims what was obtained.
Failure buildTraining(const TrainingInputs& inputs, const Allocator& allocator, SampleSet& set,
                      SolverState& state);

// The message of a failed request of the sample set or the solver state.
Failure memoryFailure(Status status);

// Gives every working array of the set and the state back in the
// documented order (null ones are skipped).
void releaseTraining(SampleSet& set, SolverState& state, const Allocator& allocator);

// Outputs 1 to 6: the support vectors (nSV rows each), the T task biases
// and nSV itself; "Not enough memory." and no output when they would not
// fit (host_allocator.h).
Failure writeModel(mxArray* plhs[], const SampleSet& set, const SolverState& state);

}  // namespace quorvel::mex
