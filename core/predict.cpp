#include "predict.h"

#include "kernel_batch.h"

namespace quorvel {

namespace {

// Support vectors at a time whose kernel values are computed side by side.
constexpr int32_t chunk = 128;

struct Positions {
    int32_t index[chunk];
    Positions() {
        for (int32_t j = 0; j < chunk; ++j) index[j] = j;
    }
};
const Positions positions;

}  // namespace

double predictionValue(const double* row, int32_t task, const KernelSetup& kernels, const Model& model) {
    const KernelPlan plan = planKernels(kernels);
    const double inverseMu = 1.0 / kernels.mu;
    double dot[chunk], distance[chunk];
    const RawSums sums{plan.needDot ? dot : nullptr, plan.needDistance ? distance : nullptr};
    double sum = 0.0;
    for (int32_t start = 0; start < model.supportCount; start += chunk) {
        const int32_t count = model.supportCount - start < chunk ? model.supportCount - start : chunk;
        rawSums(FixedRow::first, row, model.supportRows + start, positions.index, count, model.dimension, sums);
        for (int32_t j = 0; j < count; ++j) {
            const double alpha = model.supportAlpha[start + j];
            const double label = model.supportLabels[start + j];
            const double shared = kernelAt(kernels.sharedKernel, dot, distance, j);
            sum = sum + shared * (alpha * label);
            if (task == model.supportTaskIds[start + j]) {
                const double own = plan.sameValues ? shared : kernelAt(kernels.taskKernel, dot, distance, j);
                sum = sum + own * ((inverseMu * alpha) * label);
            }
        }
    }
    return sum + model.taskBias[task - 1];
}

double predictLabels(const SampleSet& test, const KernelSetup& kernels, const Model& model,
                     int32_t* predictedLabels) {
    double errors = 0.0;
    for (uint32_t i = 0; i < test.sampleCount; ++i) {
        const double value = predictionValue(test.rows[i], test.taskIds[i], kernels, model);
        const double label = test.labels[i];
        if ((value > 0 && label < 0) || (value < 0 && label > 0)) errors = errors + 1.0;
        predictedLabels[i] = value > 0 ? 1 : -1;
    }
    return errors / static_cast<double>(test.sampleCount);
}

}  // namespace quorvel
