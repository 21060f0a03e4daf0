/*
 * Evaluates one kernel between two rows in one scalar pass; with no features the linear value is 0
 * and the Gaussian, given a nonzero width, 1.
 */
#include "kernels.h"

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

}  // namespace quorvel
