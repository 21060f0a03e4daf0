// Every golden case through both gateways over the test host: the six
// training outputs and both predictions, shape and bits, with
// QUORVEL_THREADS at 1 and at 4.
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "gateway_fixture.h"

namespace quorvel::testhost {
namespace {

// The parameters are a golden case name and a thread count as text. The variable is set before
// each test and removed after it, also when an ASSERT ends the body early, so no value carries
// over to other tests in the process.
class GoldenThroughGateways : public ::testing::TestWithParam<std::tuple<std::string, const char*>> {
protected:
    void SetUp() override { setenv("QUORVEL_THREADS", std::get<1>(GetParam()), 1); }
    void TearDown() override { unsetenv("QUORVEL_THREADS"); }
};

// Both predictions use the model just trained, not the golden one, so a training mismatch can show
// up in them too.
TEST_P(GoldenThroughGateways, OutputsMatchBitForBit) {
    const testing::GoldenCase c = testing::readGoldenCase(std::get<0>(GetParam()));
    const auto& e = c.expected;
    const std::vector<Array> training{fromTasks(c.tasks), fromMatrix(c.ktype), fromMatrix(c.kwidth),
                                      fromMatrix(c.mu), fromMatrix(c.C)};
    const CallResult trained = train(training);
    ASSERT_FALSE(trained.failed) << trained.message;
    // Listed in the order of the gateway's outputs: entry k names the expected matrix for output k
    // + 1.
    const char* trainingKeys[] = {"expect_alpha", "expect_svtask", "expect_bias",
                                  "expect_svX",   "expect_svY",    "expect_nsv"};
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_TRUE(sameBits(trained.outputs[k], e.at(trainingKeys[k])))
            << trainingKeys[k] << ": " << describe(trained.outputs[k]);
    }

    // One model predicts the case's test list and then its own training tasks.
    const struct {
        Array list;
        const char* pred;
        const char* err;
    } predictions[] = {{fromTasks(c.test), "expect_pred", "expect_err"},
                       {fromTasks(c.tasks), "expect_tpred", "expect_terr"}};
    for (const auto& p : predictions) {
        const CallResult predicted = predict(predictionInputs(p.list, training, trained.outputs));
        ASSERT_FALSE(predicted.failed) << predicted.message;
        EXPECT_TRUE(sameBits(predicted.outputs[0], e.at(p.pred))) << p.pred << ": " << describe(predicted.outputs[0]);
        EXPECT_TRUE(sameBits(predicted.outputs[1], e.at(p.err))) << p.err << ": " << describe(predicted.outputs[1]);
    }
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenThroughGateways,
                         ::testing::Combine(::testing::ValuesIn(testing::goldenCaseNames()),
                                            ::testing::Values("1", "4")),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // the golden case names must keep to them. A case c with "4" becomes
                             // c_4Threads.
                             return std::get<0>(info.param) + "_" + std::get<1>(info.param) + "Threads";
                         });

}  // namespace
}  // namespace quorvel::testhost
