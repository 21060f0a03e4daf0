// The literal model: training and prediction written out step by step,
// exactly as the algorithm is stated, with no shortcut of any kind. It is
// the executable definition the fast core is checked against bit for bit
// (tests/differential_test.cpp) and timed against (bench/).
//
// It reads and writes the core's own records (SampleSet, SolverState,
// Model), so both run on the very same inputs, but shares none of the core's
// code: every kernel value, decision value, pair step and examination here is
// its own.
#pragma once

#include <cstdint>

#include "model.h"
#include "samples.h"
#include "solver_state.h"
#include "train.h"

namespace quorvel::reference {

double kernelValue(const double* a, const double* b, int32_t d, const KernelSpec& kernelSpec);
double decisionValue(const Training& training, int32_t k);
double sampleError(const Training& training, int32_t k);
int32_t pairStep(Training& training, int32_t p, int32_t q);
int32_t examineSample(Training& training, int32_t k);

// Full sweeps alternating with off-bound sweeps until a full sweep changes
// nothing, or until more than pairStepLimit pair steps have succeeded.
// Ignores training.stop.
TrainOutcome trainModel(Training& training, int64_t pairStepLimit);

double predictionValue(const double* row, int32_t task, const KernelSetup& kernels, const Model& model);
double predictLabels(const SampleSet& test, const KernelSetup& kernels, const Model& model,
                     int32_t* predictedLabels);

}  // namespace quorvel::reference
