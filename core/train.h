// The training driver and the extraction of the trained model.
#pragma once

#include <cstdint>

#include "model.h"
#include "solver_state.h"

namespace quorvel {

// A sample is a support vector when its multiplier exceeds this value.
constexpr double supportThreshold = 1e-9;

enum class TrainOutcome { converged, stopped };

// Sequential minimal optimization to convergence: full sweeps over every
// sample alternate with sweeps over the samples whose multiplier is neither
// 0 nor C (tested with !=, so a NaN multiplier is swept); training ends
// after the first full sweep that changes nothing. There is no sweep limit.
// Returns stopped when training.stop asked to end early; the state is then
// consistent but not converged.
TrainOutcome trainModel(Training& training);

// The number of samples whose multiplier exceeds supportThreshold.
int32_t countSupportVectors(const SampleSet& set, const SolverState& state);

// Writes the support vectors, in ascending sample index, and every task bias
// into the model's host form. Requires: out sized for
// countSupportVectors(set, state) support vectors of set.dimension features
// and state.taskCount biases.
void extractModel(const SampleSet& set, const SolverState& state, const HostModel& out);

}  // namespace quorvel
