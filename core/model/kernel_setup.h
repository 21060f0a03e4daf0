// The kernel records of a call: each kernel's kind and width, and the two
// kernels with the divisor of the task term. A header of records only, so the
// vector code can read them without the evaluation.
#pragma once

#include <cstdint>

namespace quorvel {

struct KernelSpec {
    int32_t kernelType = 0;  // 0 linear, any other value Gaussian
    double width = 1.0;      // sigma of exp(-|a - b|^2 / (2 sigma^2))
};

struct KernelSetup {
    KernelSpec sharedKernel;
    KernelSpec taskKernel;
    double mu = 1.0;  // enters only through its reciprocal 1 / mu
};

constexpr double gaussianExponentFactor = -0.5;

}  // namespace quorvel
