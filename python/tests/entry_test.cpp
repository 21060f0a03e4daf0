// The binding's entries over the layouts NumPy hands them: every golden case
// trained from rows of all tasks interleaved, stored row by row with padding,
// labels read backwards and task ids through a stride, gives the bits that
// the gateway's path (the task list, core_fixture) gives; its predictions
// agree with that path's and with the sign of the entry's decision values.
// And the checks refuse what would make the core read past the views.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "fit_entry.h"
#include "predict_entry.h"

namespace quorvel::python {
namespace {

using testing::GoldenCase;
using testing::sameBits;

// The caller's arrays of one call: rows of the tasks dealt round-robin.
struct CallerArrays {
    int64_t rows = 0, cols = 0;
    std::vector<double> X;       // row by row, one padding element after each row
    std::vector<double> labels;  // in reverse row order
    std::vector<int32_t> ids;    // every other element
    std::vector<int64_t> taskOfRow;

    MatrixView xView() const { return {X.data(), rows, cols, cols + 1, 1}; }
    VectorView<double> labelView() const { return {labels.data() + (rows - 1), rows, -1}; }
    VectorView<int32_t> idView() const { return {ids.data(), rows, 2}; }
};

CallerArrays interleave(const std::vector<testing::TaskMatrices>& tasks, int64_t cols) {
    CallerArrays a;
    a.cols = cols;
    std::vector<std::size_t> next(tasks.size(), 0);
    std::vector<std::vector<double>> rowList;
    std::vector<double> labelList;
    for (bool dealt = true; dealt;) {
        dealt = false;
        for (std::size_t t = 0; t < tasks.size(); ++t) {
            const auto& X = tasks[t].X;
            if (next[t] >= X.rows) continue;
            std::vector<double> row;
            for (std::size_t c = 0; c < static_cast<std::size_t>(cols); ++c) row.push_back(X.at(next[t], c));
            rowList.push_back(row);
            labelList.push_back(tasks[t].y.data[next[t]]);
            a.taskOfRow.push_back(static_cast<int64_t>(t + 1));
            ++next[t];
            dealt = true;
        }
    }
    a.rows = static_cast<int64_t>(rowList.size());
    for (const auto& row : rowList) {
        a.X.insert(a.X.end(), row.begin(), row.end());
        a.X.push_back(-7.0);  // padding the views must never read
    }
    a.labels.assign(labelList.rbegin(), labelList.rend());
    for (int64_t task : a.taskOfRow) {
        a.ids.push_back(static_cast<int32_t>(task));
        a.ids.push_back(0);
    }
    return a;
}

KernelSetup entryKernels(const GoldenCase& c) {
    KernelSetup k = testing::kernelsFrom(c.ktype, c.kwidth, c.mu);
    // The gateway's rule: zero is linear, any other value Gaussian.
    k.sharedKernel.kernelType = k.sharedKernel.kernelType == 0 ? 0 : 1;
    k.taskKernel.kernelType = k.taskKernel.kernelType == 0 ? 0 : 1;
    return k;
}

class EntryGolden : public ::testing::TestWithParam<std::string> {};

TEST_P(EntryGolden, InterleavedStridedRowsGiveTheGatewayPathsBits) {
    const GoldenCase c = testing::readGoldenCase(GetParam());
    const KernelSetup kernels = entryKernels(c);
    const testing::TrainedModel expected = testing::trainOnTasks(c.tasks, kernels, c.C.data[0]);
    const CallerArrays a = interleave(c.tasks, expected.dimension);

    FitCall call;
    call.X = a.xView();
    call.labels = a.labelView();
    call.taskIds = a.idView();
    call.taskCount = static_cast<int64_t>(c.tasks.size());
    call.kernels = kernels;
    call.C = c.C.data[0];
    FittedModel model;
    const FitResult result = fit(call, StopCheck{}, model);
    ASSERT_EQ(result.outcome, FitOutcome::trained);
    EXPECT_TRUE(sameBits(model.supportAlpha, expected.supportAlpha));
    EXPECT_TRUE(sameBits(model.supportTaskIds, expected.supportTaskIds));
    EXPECT_TRUE(sameBits(model.taskBias, expected.taskBias));
    EXPECT_TRUE(sameBits(model.supportRows, expected.supportRows));
    EXPECT_TRUE(sameBits(model.supportLabels, expected.supportLabels));
    EXPECT_EQ(model.supportCount, expected.supportCount);

    // Predict the training rows back, in the caller's interleaved order.
    const auto n = static_cast<std::size_t>(model.supportCount);
    PredictCall predict;
    predict.X = a.xView();
    predict.taskIds = a.idView();
    predict.kernels = kernels;
    predict.model = {{model.supportAlpha.data(), model.supportCount, 1},
                     {model.supportTaskIds.data(), model.supportCount, 1},
                     {model.taskBias.data(), static_cast<int64_t>(model.taskBias.size()), 1},
                     {model.supportRows.data(), model.supportCount, model.dimension, 1, static_cast<int64_t>(n)},
                     {model.supportLabels.data(), model.supportCount, 1}};
    predict.labels = a.labelView();
    std::vector<int32_t> labels(static_cast<std::size_t>(a.rows));
    std::vector<double> values(static_cast<std::size_t>(a.rows));
    double errorRate = -1.0;
    ASSERT_EQ(predictLabels(predict, labels.data(), errorRate), nullptr);
    ASSERT_EQ(decisionValues(predict, values.data()), nullptr);

    const testing::Prediction grouped = testing::predictOnTasks(c.tasks, kernels, expected);
    EXPECT_TRUE(sameBits(errorRate, grouped.errorRate));
    std::vector<int32_t> regrouped;
    for (int64_t task = 1; task <= call.taskCount; ++task) {
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (a.taskOfRow[i] == task) regrouped.push_back(labels[i]);
        }
    }
    EXPECT_EQ(regrouped, grouped.labels);
    for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(labels[i], values[i] > 0.0 ? 1 : -1) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryGolden, ::testing::ValuesIn(testing::goldenCaseNames()),
                         [](const auto& info) { return info.param; });

// Views that claim more than int32 can index, over a single element with
// stride 0: the checks must refuse them without reading a row.
TEST(EntryChecks, RefuseSizesBeyondInt32BeforeReadingAnything) {
    const double one = 1.0;
    const int32_t task = 1;
    constexpr int64_t huge = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    FitCall call;
    call.X = {&one, huge, 1, 0, 0};
    call.labels = {&one, huge, 0};
    call.taskIds = {&task, huge, 0};
    EXPECT_STREQ(checkFitCall(call), "X must have at most 2147483647 rows and columns.");
    call.X = {&one, 1, huge, 0, 0};
    call.labels = {&one, 1, 0};
    call.taskIds = {&task, 1, 0};
    EXPECT_STREQ(checkFitCall(call), "X must have at most 2147483647 rows and columns.");
    call.X = {&one, 1, 1, 0, 0};
    call.taskCount = huge;
    EXPECT_STREQ(checkFitCall(call), "The task count must be from 1 to 2147483647.");

    PredictCall predict;
    predict.model.supportAlpha = {&one, huge, 0};
    EXPECT_STREQ(checkPredictCall(predict), "The model may have at most 2147483647 support vectors.");
    predict.model = {};
    predict.X = {&one, huge, 0, 0, 0};
    EXPECT_STREQ(checkPredictCall(predict), "X must have at most 2147483647 rows.");
}

}  // namespace
}  // namespace quorvel::python
