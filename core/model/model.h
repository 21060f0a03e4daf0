// The trained model, as prediction reads it and as the host holds it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

// The model as prediction reads it. Support vectors are in ascending order
// of their training sample index, so each task's are consecutive; entry r of
// every per-support array belongs to the same support vector.
struct Model {
    const double* supportAlpha = nullptr;     // supportCount multipliers
    const int32_t* supportTaskIds = nullptr;  // 1-based training task ids
    const double* taskBias = nullptr;         // element t - 1 is task t's bias
    const double* const* supportRows = nullptr;  // supportCount rows of dimension
    const double* supportLabels = nullptr;
    int32_t supportCount = 0;
    int32_t dimension = 0;  // features per support row
};

// The model in its host form: six real double arrays, the training outputs
// and prediction inputs in this order. supportRows is supportCount x
// dimension, column-major (element (r, m) at r + m * supportCount).
struct HostModel {
    double* supportAlpha;
    double* supportTaskIds;
    double* taskBias;
    double* supportRows;
    double* supportLabels;
    int32_t supportCount;
};

}  // namespace quorvel
