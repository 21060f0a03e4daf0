// Kernel values, the batched sums over packed tiles, and the conversion of
// type flags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "convert.h"
#include "core_fixture.h"
#include "kernel_batch.h"
#include "kernels.h"

namespace quorvel::testing {
namespace {

// The first field is the type flag: 0 yields the plain dot product, 1 the Gaussian of the squared
// distance. The second is the width, which only the Gaussian's expected values below depend on.
const KernelSpec linear{0, 1.0};
KernelSpec gaussian(double width) { return {1, width}; }

// Equal rows have distance 0, so the Gaussian is exp of a zero and exactly 1 whatever the width;
// at 1e300 the squared width overflows to Inf, and zero over Inf is still zero. With a feature
// count of 0 no element is read and both sums stay 0, hence 1 for the Gaussian and 0 for the
// linear kernel.
TEST(Kernel, IdenticalRowsAndEmptyRows) {
    const double a[] = {1.5, -2.0, 3.0};
    EXPECT_EQ(kernelValue(a, a, 3, linear), 1.5 * 1.5 + 4.0 + 9.0);
    for (double width : {0.1, 1.0, -3.0, 1e300}) {
        EXPECT_EQ(kernelValue(a, a, 3, gaussian(width)), 1.0);
        EXPECT_EQ(kernelValue(a, a, 0, gaussian(width)), 1.0);
    }
    EXPECT_EQ(kernelValue(a, a, 0, linear), 0.0);
}

TEST(Kernel, GaussianWorkedValueAndWidthSign) {
    // |a - b|^2 = 1 + 4 = 5, so exp((5 * -0.5) / (2 * 2)).
    const double a[] = {1, 2}, b[] = {2, 0};
    // Exact equality holds only if the kernel forms the same argument, -0.625, and its exp returns
    // the same bits as std::exp.
    EXPECT_EQ(kernelValue(a, b, 2, gaussian(2)), std::exp(-2.5 / 4.0));
    // The width enters squared, so its sign drops out.
    EXPECT_EQ(kernelValue(a, b, 2, gaussian(-2)), kernelValue(a, b, 2, gaussian(2)));
}

TEST(Kernel, SumRunsInAscendingFeatureOrder) {
    // 1e16 + 1 rounds back to 1e16, so the ascending running sum ends at 0;
    // summing the outer features first gives 1.
    const double a[] = {1e16, 1, -1e16}, ones[] = {1, 1, 1};
    // Doubles near 1e16 are 2 apart, so adding 1 is a tie that rounds to the even neighbour, 1e16.
    // Multiplying by ones is exact, which leaves the order of the additions as the only thing that
    // can change the result.
    EXPECT_EQ(kernelValue(a, ones, 3, linear), 0.0);
}

// Products commute exactly and a - b differs from b - a only in sign, which squaring removes, so
// equal bits can be demanded rather than closeness. 17 features leave one over after groups of 2,
// 4, 8 or 16.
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
            EXPECT_TRUE(sameBits(kernelValue(a, b, 17, kernelSpec), kernelValue(b, a, 17, kernelSpec)));
        }
    }
}

// Comparing bytes treats a NaN as equal to the same NaN and tells 0 from -0, neither of which ==
// does. The size check comes first, so memcmp never reads past the shorter vector.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// A tile packed once gives, for every fixed row, the sums rawSumsOfRows
// gives over the rows in place, bit for bit, on both paths, in both
// operand orders, for counts that fill no group of four and rows of a few
// features or of many; and those are the plain ascending sums, a NaN and
// an Inf among the features included.
TEST(KernelBatch, PackedTilesGiveTheSumsOfTheRowsInPlace) {
    // fixedCount may not exceed maxFixedRows, which sizes the arrays below, nor the 4 spare rows
    // added to each store. Counts 7, 9 and 21 leave a remainder after groups of four; 1 and 3
    // never fill one.
    const struct {
        int32_t count, d, fixedCount;
    } cases[] = {{1, 3, 1}, {3, 5, 2}, {4, 1, 4}, {7, 13, 3}, {16, 784, 4}, {21, 37, 2}, {9, 2, 1}};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    for (const auto& c : cases) {
        const int32_t rowCount = c.count + 4;
        std::vector<std::vector<double>> store(static_cast<std::size_t>(rowCount), std::vector<double>(c.d));
        for (auto& row : store) {
            for (double& x : row) x = value(random);
        }
        // Row c.count is the first fixed row, so the -Inf meets every row of the tile. With 7 rows
        // the NaN sits in a tile row; with 1 row, row 1 is itself the fixed row and holds both
        // values.
        store[1][0] = std::numeric_limits<double>::quiet_NaN();
        store[static_cast<std::size_t>(c.count)][c.d - 1] = -std::numeric_limits<double>::infinity();
        std::vector<const double*> rows;
        // These pointers aim into the vectors of store, so store must not be resized from here on.
        for (const auto& row : store) rows.push_back(row.data());
        std::vector<int32_t> indices;  // every other row first, so that a tile is not the rows in order
        // 7 rows give 0, 2, 4, 6, 1, 3, 5. An even count repeats instead: 4 rows give 0, 2, 0, 2,
        // so a tile may hold the same row twice.
        for (int32_t k = 0; k < c.count; ++k) indices.push_back((2 * k) % c.count);
        const double* fixed[maxFixedRows];
        for (int32_t f = 0; f < c.fixedCount; ++f) fixed[f] = rows[static_cast<std::size_t>(c.count + f)];
        std::vector<double> packed(packedSize(c.count, c.d));
        // Packed once, ahead of the loops over path and order, so a single layout has to serve all
        // four combinations.
        packRows(rows.data(), indices.data(), c.count, c.d, packed.data());
        for (const KernelPath path : {KernelPath::portable, KernelPath::avx2}) {
            useKernelPath(path);
            for (const FixedRow order : {FixedRow::first, FixedRow::second}) {
                const std::string label = std::to_string(c.count) + " rows of " + std::to_string(c.d) + ", " +
                                          std::to_string(c.fixedCount) + " fixed, path " +
                                          std::to_string(static_cast<int>(kernelPath())) + ", order " +
                                          std::to_string(static_cast<int>(order));
                const auto n = static_cast<std::size_t>(c.count);
                // Fixed row f owns two buffers, dots at 2f and distances at 2f + 1. They are made
                // anew as zeros for each order, so no sums carry over from an earlier round.
                std::vector<std::vector<double>> inPlace(2 * maxFixedRows, std::vector<double>(n));
                std::vector<std::vector<double>> fromTile(2 * maxFixedRows, std::vector<double>(n));
                RawSums a[maxFixedRows], b[maxFixedRows];
                for (int32_t f = 0; f < c.fixedCount; ++f) {
                    // RawSums only points at the buffers, which must outlive both calls below and
                    // hold one double per tile row.
                    a[f].dot = inPlace[2 * f].data();
                    a[f].distance = inPlace[2 * f + 1].data();
                    b[f].dot = fromTile[2 * f].data();
                    b[f].distance = fromTile[2 * f + 1].data();
                }
                rawSumsOfRows(order, fixed, c.fixedCount, rows.data(), indices.data(), c.count, c.d, a);
                rawSumsOfPacked(order, fixed, c.fixedCount, packed.data(), c.count, c.d, b);
                for (int32_t f = 0; f < c.fixedCount; ++f) {
                    EXPECT_TRUE(sameBits(inPlace[2 * f], fromTile[2 * f])) << label << ": dot, fixed row " << f;
                    EXPECT_TRUE(sameBits(inPlace[2 * f + 1], fromTile[2 * f + 1])) << label << ": distance " << f;
                    std::vector<double> dot(n), distance(n);
                    for (std::size_t j = 0; j < n; ++j) {
                        const double* x = fixed[f];
                        const double* v = rows[static_cast<std::size_t>(indices[j])];
                        for (int32_t m = 0; m < c.d; ++m) {
                            // Operand order cannot alter a finite product or square, but it can
                            // decide which NaN's bits survive when both operands are NaN, so the
                            // reference follows the order under test.
                            const double p = order == FixedRow::first ? x[m] * v[m] : v[m] * x[m];
                            const double t = order == FixedRow::first ? x[m] - v[m] : v[m] - x[m];
                            dot[j] = dot[j] + p;
                            distance[j] = distance[j] + t * t;
                        }
                    }
                    EXPECT_TRUE(sameBits(dot, fromTile[2 * f])) << label << ": the plain dot, fixed row " << f;
                    EXPECT_TRUE(sameBits(distance, fromTile[2 * f + 1])) << label << ": the plain distance " << f;
                }
            }
        }
        useKernelPath(KernelPath::avx2);
    }
}

TEST(Conversion, TypeFlagsTruncateTowardZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const int32_t lowest = std::numeric_limits<int32_t>::min();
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
