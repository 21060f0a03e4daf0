#include "predict.h"

namespace quorvel {

double predictionValue(const double* row, int32_t task, const KernelSetup& kernels, const Model& model) {
    const double inverseMu = 1.0 / kernels.mu;
    double sum = 0.0;
    for (int32_t j = 0; j < model.supportCount; ++j) {
        const double* support = model.supportRows[j];
        const double alpha = model.supportAlpha[j];
        const double label = model.supportLabels[j];
        sum = sum + kernelValue(row, support, model.dimension, kernels.sharedKernel) * (alpha * label);
        if (task == model.supportTaskIds[j]) {
            sum = sum + kernelValue(row, support, model.dimension, kernels.taskKernel) *
                            ((inverseMu * alpha) * label);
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
