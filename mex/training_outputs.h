// What both training gateways do alike around their solver: the memory
// messages, the release of the working arrays and the six model outputs.
#pragma once

#include "allocator.h"
#include "arguments.h"
#include "mex.h"
#include "samples.h"
#include "solver_state.h"

namespace quorvel::mex {

// The message of a failed request of the sample set or the solver state.
Failure memoryFailure(Status status);

// Gives every working array of the set and the state back in the
// documented order (null ones are skipped).
void releaseTraining(SampleSet& set, SolverState& state, const Allocator& allocator);

// Outputs 1 to 6: the support vectors (nSV rows each), the T task biases
// and nSV itself.
void writeModel(mxArray* plhs[], const SampleSet& set, const SolverState& state);

}  // namespace quorvel::mex
