// Train and predict through the core alone, on host-form matrices, the way
// a gateway drives it. Shared by the core's tests and benchmarks.
#pragma once

#include <cstdint>
#include <vector>

#include "golden_case.h"
#include "kernels.h"
#include "samples.h"
#include "solver_state.h"

namespace quorvel::testing {

// The six training outputs, host form.
struct TrainedModel {
    std::vector<double> supportAlpha, supportTaskIds, taskBias, supportRows, supportLabels;
    int32_t supportCount = 0;
    int32_t dimension = 0;
};

struct Prediction {
    std::vector<int32_t> labels;
    std::vector<int32_t> taskIds;
    double errorRate = 0;
};

KernelSetup kernelsFrom(const Matrix& ktype, const Matrix& kwidth, const Matrix& mu);
std::vector<TaskData> taskViews(const std::vector<TaskMatrices>& tasks);
// The six outputs of a trained state, as the training module writes them.
TrainedModel extractTrainedModel(const SampleSet& set, const SolverState& state);
TrainedModel trainOnTasks(const std::vector<TaskMatrices>& tasks, const KernelSetup& kernels, double C);
Prediction predictOnTasks(const std::vector<TaskMatrices>& test, const KernelSetup& kernels,
                          const TrainedModel& model);

// Bit patterns, so that -0.0 differs from 0.0 and NaN equals NaN.
bool sameBits(double a, double b);
bool sameBits(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace quorvel::testing
