// Kernel values and the conversion of type flags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "convert.h"
#include "core_fixture.h"
#include "kernels.h"

namespace quorvel::testing {
namespace {

// The first member is the type flag, 0 for linear and 1 for Gaussian; the second is the width,
// which the linear kernel does not use.
const KernelSpec linear{0, 1.0};
KernelSpec gaussian(double width) { return {1, width}; }

TEST(Kernel, IdenticalRowsAndEmptyRows) {
    const double a[] = {1.5, -2.0, 3.0};
    EXPECT_EQ(kernelValue(a, a, 3, linear), 1.5 * 1.5 + 4.0 + 9.0);
    // Equal rows have distance 0, and exp of a zero is exactly 1. That holds even for 1e300, whose
    // square overflows to infinity, since zero divided by infinity is still zero.
    for (double width : {0.1, 1.0, -3.0, 1e300}) {
        EXPECT_EQ(kernelValue(a, a, 3, gaussian(width)), 1.0);
        EXPECT_EQ(kernelValue(a, a, 0, gaussian(width)), 1.0);
    }
    EXPECT_EQ(kernelValue(a, a, 0, linear), 0.0);
}

TEST(Kernel, GaussianWorkedValueAndWidthSign) {
    // |a - b|^2 = 1 + 4 = 5, so exp((5 * -0.5) / (2 * 2)).
    const double a[] = {1, 2}, b[] = {2, 0};
    EXPECT_EQ(kernelValue(a, b, 2, gaussian(2)), std::exp(-2.5 / 4.0));
    // The width enters only as its square, so its sign has no effect.
    EXPECT_EQ(kernelValue(a, b, 2, gaussian(-2)), kernelValue(a, b, 2, gaussian(2)));
}

TEST(Kernel, SumRunsInAscendingFeatureOrder) {
    // 1e16 + 1 rounds back to 1e16, so the ascending running sum ends at 0;
    // summing the outer features first gives 1.
    const double a[] = {1e16, 1, -1e16}, ones[] = {1, 1, 1};
    EXPECT_EQ(kernelValue(a, ones, 3, linear), 0.0);
}

TEST(Kernel, SwappingTheRowsGivesTheIdenticalValue) {
    std::mt19937_64 random(7);
    std::normal_distribution<double> normal;
    for (int trial = 0; trial < 200; ++trial) {
        double a[17], b[17];
        for (int m = 0; m < 17; ++m) {
            a[m] = normal(random) * 10;
            b[m] = normal(random);
        }
        for (const KernelSpec& kernelSpec : {linear, gaussian(0.7)}) {
            // Swapping the rows only flips the sign of each difference, which squaring removes,
            // and products commute exactly. Both kernels therefore match in every bit.
            EXPECT_TRUE(sameBits(kernelValue(a, b, 17, kernelSpec), kernelValue(b, a, 17, kernelSpec)));
        }
    }
}

TEST(Conversion, TypeFlagsTruncateTowardZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const int32_t lowest = std::numeric_limits<int32_t>::min();
    // Fractions are dropped, so -0.7 gives 0 and 2147483647.9 still fits. NaN and anything outside
    // the range give the lowest int32, a fixed result where a plain C++ cast would be undefined.
    // -2147483648.9 reaches the same value by ordinary truncation.
    const struct {
        double flag;
        int32_t expected;
    } cases[] = {
        {0.5, 0},           {-0.7, 0},         {0.9, 0},         {-0.9, 0},
        {1, 1},             {1.5, 1},          {2, 2},           {-1, -1},
        {nan, lowest},      {inf, lowest},     {-inf, lowest},   {2147483648.0, lowest},
        {2147483647.9, 2147483647},            {-2147483648.9, lowest},
        {-2147483649.0, lowest},               {1e300, lowest},
    };
    for (const auto& c : cases) EXPECT_EQ(truncateToInt32(c.flag), c.expected) << c.flag;
}

}  // namespace
}  // namespace quorvel::testing
