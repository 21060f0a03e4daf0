/*
 * Evaluates one kernel between two feature rows, and sorts a kernel's width by whether the square
 * that the evaluation divides by stays within double's normal range.
 */
#include "kernels.h"

#include <cfloat>
#include <cmath>

namespace quorvel {

double kernelValue(const double* a, const double* b, int32_t d, const KernelSpec& kernelSpec) {
    double s = 0.0;
    if (kernelSpec.kernelType == 0) {
        for (int32_t m = 0; m < d; ++m) s = s + a[m] * b[m];
        return s;
    }
    for (int32_t m = 0; m < d; ++m) {
        const double t = a[m] - b[m];
        s = s + t * t;
    }
    return std::exp((s * gaussianExponentFactor) / (kernelSpec.width * kernelSpec.width));
}

WidthFault widthFault(const KernelSpec& kernelSpec) {
    const double w = kernelSpec.width;
    if (kernelSpec.kernelType == 0 || w == 0.0 || !std::isfinite(w)) return WidthFault::none;
    const double square = w * w;  // as the kernel forms it
    // Subnormal squares count as underflow too: a width of 1e-155 gives about 1e-310, not yet zero
    // but already short of full precision.
    if (square < DBL_MIN) return WidthFault::squareUnderflows;
    return std::isinf(square) ? WidthFault::squareOverflows : WidthFault::none;
}

}  // namespace quorvel
