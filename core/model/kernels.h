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

// A Gaussian kernel divides by width * width: where that square underflows
// (|width| below about 1.5e-154) every kernel of a row with itself is
// 0 / 0, where it overflows (above about 1.3e154) every kernel value is 1,
// so a training ends with no support vectors or not at all. The hosts
// refuse such widths. A width of 0, NaN or inf is not a square that
// underflows or overflows and is left as it is; a linear kernel's width is
// never read.
enum class WidthFault { none, squareUnderflows, squareOverflows };
WidthFault widthFault(const KernelSpec& kernelSpec);
constexpr double smallestGaussianWidth = 0x1p-511;                 // sqrt(DBL_MIN), about 1.49e-154
constexpr double largestGaussianWidth = 1.3407807929942596e154;    // below sqrt(DBL_MAX)

}  // namespace quorvel
