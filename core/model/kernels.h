// Kernels: one evaluation between two rows, and the two kernels of a call.
//
// The multi-task kernel between samples i and j is
//     K(i, j) = Ks(i, j) + [task_i == task_j] * Kt(i, j) / mu,
// never formed as one number: each decision value adds the shared term and,
// for samples of the same task, the task term with its own factor grouping.
#pragma once

#include <cstdint>

#include "kernel_setup.h"

namespace quorvel {

// The kernel between the first d doubles of rows a and b.
// Ensures: both sums run from 0.0 in ascending feature order, so the value
// is bit-identical for (a, b) and (b, a) and under every build; the Gaussian
// value is exp((s * -0.5) / (width * width)) with the C library's exp.
double kernelValue(const double* a, const double* b, int32_t d, const KernelSpec& kernelSpec);

}  // namespace quorvel
