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
    TestSet none({task({}, {})});
    EXPECT_TRUE(std::isnan(predictLabels(none.set, linearKernels(2), empty, none.extras.predictedLabels)));
}

}  // namespace
}  // namespace quorvel::testing
