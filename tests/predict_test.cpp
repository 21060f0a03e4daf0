// Prediction: decision values, labels and the error count.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core_fixture.h"
#include "predict.h"
#include "solver_fixture.h"

namespace quorvel::testing {
namespace {

// One support vector: multiplier 0.5, label +1, task 1, row (1, 0);
// task biases (-0.25, 0.1); linear kernels, mu = 2.
struct OneSupportModel {
    double alpha[1] = {0.5};
    int32_t taskIds[1] = {1};
    double bias[2] = {-0.25, 0.1};
    double row[2] = {1, 0};
    const double* rows[1] = {row};
    double labels[1] = {1};
    Model model() const { return {alpha, taskIds, bias, rows, labels, 1, 2}; }
};

struct TestSet {
    CountingAllocator counting;
    SampleSet set;
    PerSampleArrays extras;
    explicit TestSet(const std::vector<TaskMatrices>& tasks) {
        const std::vector<TaskData> views = taskViews(tasks);
        buildSampleSet(views.data(), views.size(), BuildFor::prediction, counting.allocator(), set, extras);
    }
    std::vector<int32_t> labels() const { return {extras.predictedLabels, extras.predictedLabels + set.sampleCount}; }
};

TEST(Predict, WorkedExampleSharedAndTaskTerms) {
    const OneSupportModel m;
    const double row[] = {2, 0};
    // Task 1: 2 * (0.5 * 1) + 2 * ((0.5 * 0.5) * 1) - 0.25; task 2: shared term only.
    EXPECT_EQ(predictionValue(row, 1, linearKernels(2), m.model()), 1.25);
    EXPECT_EQ(predictionValue(row, 2, linearKernels(2), m.model()), 1.1);
    TestSet test({task({{2, 0}}, {-1}), task({{2, 0}}, {1})});
    EXPECT_EQ(predictLabels(test.set, linearKernels(2), m.model(), test.extras.predictedLabels), 0.5);
    EXPECT_EQ(test.labels(), (std::vector<int32_t>{1, 1}));
}

TEST(Predict, ZeroAndNaNValuesAndLabelsAreNeverErrors) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    OneSupportModel m;
    m.bias[0] = 0;
    // Values: row (0, 0) gives 0; row (nan, 0) gives NaN; row (-1, 0) gives -0.75.
    TestSet test({task({{0, 0}, {0, 0}, {nan, 0}, {-1, 0}, {-1, 0}, {-1, 0}}, {1, -1, 1, 0, nan, -1})});
    EXPECT_EQ(predictLabels(test.set, linearKernels(2), m.model(), test.extras.predictedLabels), 0.0);
    EXPECT_EQ(test.labels(), (std::vector<int32_t>{-1, -1, -1, -1, -1, -1}));
}

TEST(Predict, ErrorRateIsTheCountOverN) {
    const OneSupportModel m;
    const struct {
        double y1, y2;
        double rate;
    } cases[] = {{-1, -1, 1.0}, {1, 1, 0.0}, {-1, 1, 0.5}};
    for (const auto& c : cases) {
        TestSet test({task({{2, 0}, {3, 0}}, {c.y1, c.y2})});
        EXPECT_EQ(predictLabels(test.set, linearKernels(2), m.model(), test.extras.predictedLabels), c.rate);
    }
}

TEST(Predict, NoSupportVectorsLeavesTheBiasAndNoTestSamplesGiveNaN) {
    OneSupportModel m;
    Model empty = m.model();
    empty.supportCount = 0;
    TestSet test({task({{2, 0}}, {1}), task({{2, 0}}, {1})});
    EXPECT_EQ(predictLabels(test.set, linearKernels(2), empty, test.extras.predictedLabels), 0.5);
    EXPECT_EQ(test.labels(), (std::vector<int32_t>{-1, 1}));  // biases -0.25 and 0.1
    // Without support vectors a test row's width is never read: rows of one
    // feature against a model of two give the biases too.
    TestSet narrow({task({{2}}, {1}), task({{2}}, {1})});
    EXPECT_EQ(predictLabels(narrow.set, linearKernels(2), empty, narrow.extras.predictedLabels), 0.5);
    EXPECT_EQ(narrow.labels(), (std::vector<int32_t>{-1, 1}));
    TestSet none({task({}, {})});
    EXPECT_TRUE(std::isnan(predictLabels(none.set, linearKernels(2), empty, none.extras.predictedLabels)));
}

// Two support vectors symmetric about the test rows, with opposite
// weights: their terms cancel exactly, so the value is the bias alone, far
// below what an enclosure of the value can tell from 0 (the Gaussian one
// from approximate kernel values, the linear one from the primal vectors).
// The label must still follow the exact value's sign.
TEST(Predict, ValuesTooNearZeroForAnEnclosureGetTheExactSign) {
    for (const KernelSetup& kernels : {KernelSetup{{1, 1.5}, {1, 1.5}, 1.0}, KernelSetup{{1, 1.5}, {1, 0.7}, 3.0},
                                       linearKernels(2.0), KernelSetup{{1, 1.5}, {0, 0}, 2.0},
                                       KernelSetup{{0, 0}, {1, 0.7}, 3.0}}) {
        double alpha[2] = {0.5, 0.5};
        int32_t taskIds[2] = {1, 1};
        double bias[1] = {0};
        double rowA[1] = {1}, rowB[1] = {-1};
        const double* rows[2] = {rowA, rowB};
        double labels[2] = {1, -1};
        const Model model{alpha, taskIds, bias, rows, labels, 2, 1};
        for (const double b : {0.0, 1e-300, -1e-300, 1e-9, -1e-9, 0.25, -0.25}) {
            bias[0] = b;
            // Row 0 sits between the two: the value is the bias, or (with
            // two kernels whose terms interleave) within 1e-17 of it.
            TestSet test({task({{0}, {0}, {0}, {0}, {0}}, {1, -1, 1, -1, 1})});
            const double value = predictionValue(test.set.rows[0], 1, kernels, model);
            ASSERT_LE(std::fabs(value - b), 1e-17);
            const int32_t label = value > 0 ? 1 : -1;
            const double rate = predictLabels(test.set, kernels, model, test.extras.predictedLabels);
            EXPECT_EQ(test.labels(), std::vector<int32_t>(5, label)) << b;
            EXPECT_EQ(rate, value == 0.0 ? 0.0 : label > 0 ? 2.0 / 5 : 3.0 / 5) << b;
        }
        // Rows off the middle, with the bias that makes the exact value 0:
        // an enclosure's center lies a few units in the last place off that
        // 0, on either side, and must not decide the label.
        alpha[1] = 0.3;
        for (int x = 1; x <= 40; ++x) {
            const double row[1] = {x * 0.037};
            bias[0] = 0;
            bias[0] = -predictionValue(row, 1, kernels, model);
            ASSERT_EQ(predictionValue(row, 1, kernels, model), 0.0);
            TestSet test({task({{row[0]}}, {1})});
            EXPECT_EQ(predictLabels(test.set, kernels, model, test.extras.predictedLabels), 0.0) << row[0];
            EXPECT_EQ(test.labels(), std::vector<int32_t>{-1}) << row[0];
        }
    }
}

// A kernel value can overflow where the primal vectors do not: 1e300 times
// 1e10 is inf in the exact sum even with a weight of 1e-300, while
// w = 1e-300 * 1e300 stays finite and the rounding bound small. The exact value is then NaN (inf - inf) or
// inf, and its label must follow it, not the sign of the finite w . x + b.
TEST(Predict, KernelValuesThatOverflowGetTheExactSign) {
    const struct {
        double alpha[2];
        double supportRow[2];
        double supportLabel[2];
        double bias;
    } cases[] = {
        {{1e-300, 1e-300}, {1e300, 1e300}, {1, -1}, 1.0},  // exact NaN, w . x + b = 1
        {{1e-300, 1.0}, {1e300, -1.0}, {1, 1}, -1.0},      // exact +inf, w . x + b = -1
    };
    // The Gaussian term of a kernel pair that mixes the kinds is 0 there
    // (exp of -inf), the linear one as before.
    for (const KernelSetup& kernels : {linearKernels(2.0), KernelSetup{{1, 1.5}, {0, 0}, 2.0},
                                       KernelSetup{{0, 0}, {1, 0.7}, 2.0}}) {
        for (const auto& c : cases) {
            int32_t taskIds[2] = {1, 1};
            const double* rows[2] = {&c.supportRow[0], &c.supportRow[1]};
            const Model model{c.alpha, taskIds, &c.bias, rows, c.supportLabel, 2, 1};
            TestSet test({task({{1e10}}, {1})});
            const double value = predictionValue(test.set.rows[0], 1, kernels, model);
            ASSERT_FALSE(std::isfinite(value));
            predictLabels(test.set, kernels, model, test.extras.predictedLabels);
            EXPECT_EQ(test.labels(), std::vector<int32_t>{value > 0 ? 1 : -1}) << value;
        }
    }
}

// A dot product that underflows: x . z is about 7e-520, 0 in the exact
// sum, while the primal form multiplies the task weight 1/mu = 1e260 into
// the support rows first, and w_t . x = 1e260 (b - a) a comes out near
// 5e-270, far above the floor of 16 DBL_MIN that once stood for every
// absolute error. The exact value is 0, so every label is -1, for each
// kernel pair with a linear kernel, on one thread and on several.
TEST(Predict, DotProductsThatUnderflowGetTheExactSign) {
    const double a = 2.6668330065442742e-260, b = 2.6668330067168363e-260;
    double alpha[2] = {1, 1};
    int32_t taskIds[2] = {1, 1};
    double bias[1] = {0};
    double rowA[1] = {a}, rowB[1] = {b};
    const double* rows[2] = {rowA, rowB};
    double labels[2] = {-1, 1};
    const Model model{alpha, taskIds, bias, rows, labels, 2, 1};
    for (const KernelSetup& kernels : {linearKernels(1e-260), KernelSetup{{1, 1.5}, {0, 0}, 1e-260},
                                       KernelSetup{{0, 0}, {1, 0.7}, 1e-260}}) {
        TestSet test({task({{a}, {a}, {a}, {a}, {a}, {a}, {a}, {a}, {a}}, {1, 1, 1, 1, 1, 1, 1, 1, 1})});
        const double value = predictionValue(test.set.rows[0], 1, kernels, model);
        ASSERT_FALSE(value > 0) << value;
        for (const int32_t threads : {1, 3}) {
            EXPECT_EQ(predictLabels(test.set, kernels, model, test.extras.predictedLabels, threads, 1),
                      value < 0 ? 1.0 : 0.0);
            EXPECT_EQ(test.labels(), std::vector<int32_t>(9, -1)) << threads;
        }
    }
}

}  // namespace
}  // namespace quorvel::testing
