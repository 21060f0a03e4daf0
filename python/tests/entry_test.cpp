// The binding's entries over the layouts NumPy hands them: every golden case
// trained from rows of all tasks interleaved, stored row by row with padding,
// labels read backwards and task ids through a stride, gives the bits that
// the gateway's path (the task list, core_fixture) gives; its predictions
// agree with that path's and with the sign of the entry's decision values.
// And the checks refuse what would make the core read past the views.
#include <gtest/gtest.h>

#include <algorithm>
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

// The rows of a in task order (stably), in a's own layout.
CallerArrays regroup(const CallerArrays& a) {
    CallerArrays g;
    g.rows = a.rows;
    g.cols = a.cols;
    const int64_t tasks = a.taskOfRow.empty() ? 0 : *std::max_element(a.taskOfRow.begin(), a.taskOfRow.end());
    std::vector<double> labelList;
    for (int64_t task = 1; task <= tasks; ++task) {
        for (int64_t i = 0; i < a.rows; ++i) {
            if (a.taskOfRow[static_cast<std::size_t>(i)] != task) continue;
            const double* row = a.X.data() + i * (a.cols + 1);
            g.X.insert(g.X.end(), row, row + a.cols + 1);
            labelList.push_back(a.labelView().at(i));
            g.taskOfRow.push_back(task);
            g.ids.push_back(static_cast<int32_t>(task));
            g.ids.push_back(0);
        }
    }
    g.labels.assign(labelList.rbegin(), labelList.rend());
    return g;
}

// A weight for each row that travels with it: a function of its task and
// its place within the task. Stored every other element, as the ids are.
std::vector<double> weightsOf(const CallerArrays& a) {
    std::vector<double> w;
    std::vector<int64_t> seen(a.taskOfRow.size() + 1, 0);
    for (int64_t task : a.taskOfRow) {
        const int64_t place = seen[static_cast<std::size_t>(task)]++;
        w.push_back(0.5 + 0.75 * static_cast<double>((task * 7 + place) % 4));
        w.push_back(-1.0);  // padding the view must never read
    }
    return w;
}

FitCall fastCall(const CallerArrays& a, const GoldenCase& c, const std::vector<double>& weights) {
    FitCall call;
    call.X = a.xView();
    call.labels = a.labelView();
    call.taskIds = a.idView();
    call.taskCount = static_cast<int64_t>(c.tasks.size());
    call.kernels = entryKernels(c);
    call.C = std::min(c.C.data[0], 0.5);  // small enough that multipliers reach their boxes
    call.solver = Solver::fast;
    call.tolerance = 1e-6;
    call.weights = {weights.data(), a.rows, 2};
    return call;
}

// Each weight reaches its own row: rows interleaved over the tasks train to
// the bits of the same rows given in task order, and unequal weights change
// the model.
TEST_P(EntryGolden, SampleWeightsFollowTheirRowsThroughTheGrouping) {
    const GoldenCase c = testing::readGoldenCase(GetParam());
    const CallerArrays interleaved = interleave(c.tasks, static_cast<int64_t>(c.tasks.front().X.cols));
    const CallerArrays grouped = regroup(interleaved);
    const std::vector<double> w = weightsOf(interleaved), v = weightsOf(grouped);
    FittedModel a, b, unweighted;
    ASSERT_EQ(fit(fastCall(interleaved, c, w), StopCheck{}, a).outcome, FitOutcome::trained);
    ASSERT_EQ(fit(fastCall(grouped, c, v), StopCheck{}, b).outcome, FitOutcome::trained);
    FitCall plain = fastCall(grouped, c, v);
    plain.weights = {};
    ASSERT_EQ(fit(plain, StopCheck{}, unweighted).outcome, FitOutcome::trained);
    EXPECT_TRUE(sameBits(a.supportAlpha, b.supportAlpha));
    EXPECT_TRUE(sameBits(a.taskBias, b.taskBias));
    EXPECT_TRUE(sameBits(a.supportRows, b.supportRows));
    EXPECT_FALSE(sameBits(a.supportAlpha, unweighted.supportAlpha) && sameBits(a.taskBias, unweighted.taskBias));
}

TEST(EntryChecks, RefuseBadSampleWeightsWithWhatToGive) {
    const double X[] = {0.0, 1.0, 1.0, 0.0};
    const double y[] = {-1.0, 1.0};
    const int32_t ids[] = {1, 1};
    const double ones[] = {1.0, 1.0, 1.0};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::string values = "Sample weights must be finite and above 0: leave out the rows of weight 0.";
    const struct {
        const char* name;
        std::vector<double> weights;
        int64_t length;
        Solver solver;
        std::string message;
    } cases[] = {
        {"three for two rows", {1, 1, 1}, 3, Solver::fast, "The sample weights must be one per row of X."},
        {"one for two rows", {1}, 1, Solver::fast, "The sample weights must be one per row of X."},
        {"exact solver", {1, 2}, 2, Solver::exact,
         "Sample weights need the fast solver: the exact solver keeps one C for every sample."},
        {"negative", {1, -2}, 2, Solver::fast, values},
        {"zero", {0, 1}, 2, Solver::fast, values},
        {"NaN", {nan, 1}, 2, Solver::fast, values},
        {"Inf", {1, inf}, 2, Solver::fast, values},
    };
    for (const auto& c : cases) {
        FitCall call;
        call.X = {X, 2, 2, 1, 2};
        call.labels = {y, 2, 1};
        call.taskIds = {ids, 2, 1};
        call.kernels.sharedKernel = {1, 1.0};
        call.kernels.taskKernel = {1, 1.0};
        call.kernels.mu = 1.0;
        call.solver = c.solver;
        call.weights = {c.weights.data(), c.length, 1};
        FittedModel model;
        const FitResult r = fit(call, StopCheck{}, model);
        EXPECT_EQ(r.outcome, FitOutcome::badCall) << c.name;
        EXPECT_EQ(r.message == nullptr ? "" : r.message, c.message) << c.name;
        EXPECT_EQ(model.supportCount, 0) << c.name;
    }
    FitCall call;
    call.X = {X, 2, 2, 1, 2};
    call.labels = {y, 2, 1};
    call.taskIds = {ids, 2, 1};
    call.solver = Solver::fast;
    call.weights = {ones, 2, 1};
    FittedModel model;
    EXPECT_EQ(fit(call, StopCheck{}, model).outcome, FitOutcome::trained);
}

}  // namespace
}  // namespace quorvel::python
