// The training driver and the extraction of the trained model.
#pragma once

#include <cstdint>

#include "model.h"
#include "solver_state.h"

namespace quorvel {

// A sample is a support vector when its multiplier exceeds this value.
constexpr double supportThreshold = 1e-9;

enum class TrainOutcome { converged, stopped, stepLimitReached };

// The successful pair steps that training may take: N * max(100, d^2),
// with d no larger than N, and at least 10^7 (the largest int64 where the
// product does not fit).
// Training on ordinary data converges after the steps it takes, however
// many: it does not cycle there, its objective falls throughout. But where
// the free multipliers face a badly conditioned kernel matrix the steps get
// tiny, and linear kernels on separable, low-noise data are that case: the
// free set is about d + 1 samples, and such trainings took 0.05 to 0.26 *
// N * d^2 steps (y = sign(x_1) on Gaussian or uniform rows, N = 300 to
// 10000, d = 10 to 200, C = 1 to 100; N = 10000, d = 100 converges after
// 15.7 million), so the limit leaves them about four times that; with
// d >= N the rows are far apart and training is quick, and Gaussian
// kernels converged after far fewer steps too. The inputs that exceed it never end
// without it: with a huge or infinite C on data that the kernels cannot
// separate the multipliers grow for ever, and where rounding swamps the
// kernel differences (features of 1e8 and more under a linear kernel, a
// tiny mu) the steps cycle between the same states.
int64_t defaultPairStepLimit(uint32_t sampleCount, int32_t dimension);

// Sequential minimal optimization to convergence: full sweeps over every
// sample alternate with sweeps over the samples whose multiplier is neither
// 0 nor C (tested with !=, so a NaN multiplier is swept); training ends
// after the first full sweep that changes nothing.
// Returns stopped when training.stop asked to end early (it is asked before
// every examination and between partner attempts), and stepLimitReached
// once more than pairStepLimit pair steps have changed the state; in both
// cases the state is consistent but not converged. Every training that
// converges within the limit takes exactly the steps it takes without one.
TrainOutcome trainModel(Training& training, int64_t pairStepLimit);
inline TrainOutcome trainModel(Training& training) {
    return trainModel(training, defaultPairStepLimit(training.set.sampleCount, training.set.dimension));
}

// The number of samples whose multiplier exceeds supportThreshold.
int32_t countSupportVectors(const SampleSet& set, const SolverState& state);

// Writes the support vectors, in ascending sample index, and every task bias
// into the model's host form. Requires: out sized for
// countSupportVectors(set, state) support vectors of set.dimension features
// and state.taskCount biases.
void extractModel(const SampleSet& set, const SolverState& state, const HostModel& out);

}  // namespace quorvel
