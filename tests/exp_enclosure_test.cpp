// The fast exp of the Gaussian enclosures stays within its stated distance
// of the C library's exp, on both kernel paths, with a margin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "exp_enclosure.h"
#include "kernel_batch.h"

namespace quorvel::testing {
namespace {

// The largest |approx - exp| / (approx * expEnclosureError + floor) seen,
// which must stay below 1 / 16 for the stated bound to hold with room.
double worstShare(const std::vector<double>& args) {
    std::vector<double> approx(args.size());
    approxExps(args.data(), static_cast<int32_t>(args.size()), approx.data());
    double worst = 0;
    for (std::size_t j = 0; j < args.size(); ++j) {
        const double exact = std::exp(args[j]);
        const double share = std::fabs(approx[j] - exact) / (approx[j] * expEnclosureError + expEnclosureFloor);
        if (!(share <= worst)) worst = share;  // a NaN is the worst there is
    }
    return worst;
}

class ExpEnclosure : public ::testing::TestWithParam<KernelPath> {
protected:
    void SetUp() override { useKernelPath(GetParam()); }
    void TearDown() override { useKernelPath(KernelPath::avx2); }
};

// Edge values, arguments near every multiple of ln 2 / 2 (the reduction's
// edges), then uniform over the range and dense near 0.
std::vector<double> testArguments() {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> args = {0.0, -0.0, -inf, -1e-300, -0.34657359027997264, -0.34657359027997270,
                                -1.0, -699.9, -700.0, -700.1, -745.2, -1e300};
    for (int k = 0; k < 2020; ++k) {
        const double edge = -k * 0.34657359027997264;
        args.push_back(std::nextafter(edge, 0.0));
        args.push_back(std::nextafter(edge, -inf));
    }
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> wide(-750.0, 0.0), near(-3.0, 0.0);
    for (int j = 0; j < 1 << 19; ++j) args.push_back(j % 2 == 0 ? wide(random) : near(random));
    return args;
}

TEST_P(ExpEnclosure, StaysWithinItsBoundOfTheLibraryExp) {
    EXPECT_LT(worstShare(testArguments()), 1.0 / 16);
}

TEST_P(ExpEnclosure, RefusesWhatNoKernelArgumentIs) {
    const double args[] = {std::nan(""), 1e-300, 0.5, std::numeric_limits<double>::infinity(), -1.0, -2.0, -3.0};
    double out[7];
    approxExps(args, 7, out);
    for (int j = 0; j < 4; ++j) EXPECT_TRUE(std::isnan(out[j])) << args[j];
    for (int j = 4; j < 7; ++j) EXPECT_FALSE(std::isnan(out[j])) << args[j];
}

TEST_P(ExpEnclosure, KernelTermsSumEveryTermOnce) {
    // Counts from 0 to 37 terms at every offset, so that full groups, short
    // tails and padding all occur; the sums must agree with the terms formed
    // with the library's exp to within the enclosure's allowance.
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> distances(0.0, 60.0), weights(-2.0, 2.0);
    std::vector<double> distance(48), weight(48);
    for (std::size_t j = 0; j < distance.size(); ++j) {
        distance[j] = distances(random);
        weight[j] = weights(random);
    }
    const double scale = 7.5;
    for (int32_t from = 0; from < 4; ++from) {
        for (int32_t to = from; to <= from + 37; ++to) {
            TermSums sums;
            addApproxKernelTerms(distance.data(), scale, weight.data(), from, to, sums);
            double value = 0, size = 0;
            for (int32_t j = from; j < to; ++j) {
                const double term = std::exp((distance[j] * -0.5) / scale) * weight[j];
                value += term;
                size += std::fabs(term);
            }
            const double allowance = 2 * expEnclosureError * size + 1e-14 * size + 1e-300;
            EXPECT_NEAR(sums.totalValue(), value, allowance) << from << ".." << to;
            EXPECT_NEAR(sums.totalSize(), size, allowance) << from << ".." << to;
        }
    }
}

// The fast solver's kernel values rely on this: the portable loop and the
// AVX2 lanes give the same bits for every argument (odd counts too, whose
// tail the AVX2 path takes one by one), NaN and outside the range included.
TEST(ApproxExps, BothPathsGiveTheSameBits) {
    if (useKernelPath(KernelPath::avx2) != KernelPath::avx2) GTEST_SKIP() << "no AVX2 on this processor";
    std::vector<double> args = testArguments();
    const double more[] = {std::nan(""), 1e-300, 0.5, std::numeric_limits<double>::infinity(), -1e-320, -708.4};
    args.insert(args.end(), std::begin(more), std::end(more));
    const auto count = static_cast<int32_t>(args.size());
    std::vector<double> lanes(args.size()), loop(args.size());
    approxExps(args.data(), count, lanes.data());
    useKernelPath(KernelPath::portable);
    approxExps(args.data(), count, loop.data());
    useKernelPath(KernelPath::avx2);
    int32_t differing = 0;
    for (int32_t j = 0; j < count; ++j) {
        if (std::memcmp(&lanes[j], &loop[j], sizeof(double)) != 0 && ++differing <= 5) {
            ADD_FAILURE() << "argument " << args[j] << ": " << lanes[j] << " against " << loop[j];
        }
    }
    EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, ExpEnclosure, ::testing::Values(KernelPath::portable, KernelPath::avx2));

}  // namespace
}  // namespace quorvel::testing
