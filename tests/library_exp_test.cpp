// The exp the kernels call is the C library's exp, bit for bit, on the
// arguments a Gaussian kernel can produce and on the ones it cannot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "library_exp.h"

namespace quorvel::testing {
namespace {

uint64_t bitsOf(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double fromBits(uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// Counts the arguments whose two results differ in any bit, reporting the
// first few.
int mismatches(const double* args, int n) {
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const double direct = libraryExp(args[i]), plain = std::exp(args[i]);
        if (bitsOf(direct) == bitsOf(plain)) continue;
        if (++count <= 5) ADD_FAILURE() << "exp(" << args[i] << "): " << direct << " vs " << plain;
    }
    return count;
}

TEST(LibraryExp, SpecialArgumentsGiveTheLibraryValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const double args[] = {0.0, -0.0, 1.0, -1.0, inf, -inf, std::nan(""), -std::nan(""),
                           // the edges of overflow, of subnormal results and of underflow to 0
                           709.78, 709.79, 710.0, -708.39, -708.4, -745.13, -745.14, -746.0, -1e300, 1e300,
                           std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
                           1e-300, -1e-300, 5e-324 * 3, fromBits(0x7FF4000000000BADull)};
    EXPECT_EQ(mismatches(args, sizeof args / sizeof args[0]), 0);
}

TEST(LibraryExp, RandomArgumentsGiveTheLibraryValues) {
    // Gaussian kernels take exp of (distance * -0.5) / width^2, anything
    // from -0 down to -Inf; a scan of the range where exp is not 0, dense
    // near 0 where most kernel values lie, then of arbitrary bit patterns.
    std::mt19937_64 random(20261222);
    constexpr int n = 1 << 20;
    static double args[n];
    std::uniform_real_distribution<double> wide(-746.0, 0.0), near(-4.0, 0.0);
    for (int i = 0; i < n; ++i) args[i] = i % 2 == 0 ? wide(random) : near(random);
    EXPECT_EQ(mismatches(args, n), 0);
    for (int i = 0; i < n; ++i) args[i] = fromBits(random());
    EXPECT_EQ(mismatches(args, n), 0);
}

}  // namespace
}  // namespace quorvel::testing
