// Every bundled golden case, trained and predicted through the core alone,
// must reproduce the independently computed outputs bit for bit.
#include <gtest/gtest.h>

#include "core_fixture.h"

namespace quorvel::testing {
namespace {

// Lays labels and then task ids end to end, which is the column-major form of a two-column matrix:
// labels {1, -1} with tasks {1, 2} give {1, -1, 1, 2}.
std::vector<double> predictionMatrix(const Prediction& p) {
    std::vector<double> m;
    for (int32_t label : p.labels) m.push_back(label);
    for (int32_t task : p.taskIds) m.push_back(task);
    return m;
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, TrainingAndPredictionMatchBitForBit) {
    const GoldenCase c = readGoldenCase(GetParam());
    const KernelSetup kernels = kernelsFrom(c.ktype, c.kwidth, c.mu);
    const TrainedModel model = trainOnTasks(c.tasks, kernels, c.C.data[0]);
    const auto& e = c.expected;
    EXPECT_TRUE(sameBits(model.supportAlpha, e.at("expect_alpha").data));
    EXPECT_TRUE(sameBits(model.supportTaskIds, e.at("expect_svtask").data));
    EXPECT_TRUE(sameBits(model.taskBias, e.at("expect_bias").data));
    EXPECT_TRUE(sameBits(model.supportRows, e.at("expect_svX").data));
    // The flat data cannot tell a 4 x 2 matrix from a 2 x 4 one, so the width is compared
    // separately.
    EXPECT_EQ(e.at("expect_svX").cols, static_cast<std::size_t>(model.dimension));
    EXPECT_TRUE(sameBits(model.supportLabels, e.at("expect_svY").data));
    EXPECT_TRUE(sameBits(model.supportCount, e.at("expect_nsv").data[0]));

    // Prediction uses the model trained above, not the stored one, so a training mismatch can show
    // up again in the checks below.
    const Prediction test = predictOnTasks(c.test, kernels, model);
    EXPECT_TRUE(sameBits(predictionMatrix(test), e.at("expect_pred").data));
    EXPECT_TRUE(sameBits(test.errorRate, e.at("expect_err").data[0]));
    const Prediction train = predictOnTasks(c.tasks, kernels, model);
    EXPECT_TRUE(sameBits(predictionMatrix(train), e.at("expect_tpred").data));
    EXPECT_TRUE(sameBits(train.errorRate, e.at("expect_terr").data[0]));
}

// The names are read from the directory when the tests are registered, so a new .txt file becomes
// a test without a change here. GoogleTest accepts only letters, digits and underscores in the
// returned name, which limits how case files may be called.
INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(goldenCaseNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace quorvel::testing
