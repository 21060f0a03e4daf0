// Ctrl-C during training, through the test host's pending interrupt: the
// call ends at the first poll that finds it, raises its own message, stores
// no output and has given back every working array itself; the next call
// trains as if nothing had happened. A training that can never converge
// ends too, with a message of its own.
#include <gtest/gtest.h>

#include "gateway_fixture.h"
#include "interrupt.h"

namespace quorvel::testhost {
namespace {

constexpr const char* interrupted = "Training was interrupted.";

// Identical rows of 1e9 with conflicting labels: rounding makes the pair
// step swap C between two samples for ever, so only an interrupt or the
// step limit ends this training.
std::vector<Array> endlessTraining() {
    return {taskList({{column({1e9, 1e9, 1e9}), column({1, 1, -1})}}), row({0, 1}), row({1, 1}), scalar(1),
            scalar(20)};
}

class InterruptAtPoll : public ::testing::TestWithParam<std::size_t> {
protected:
    void TearDown() override { interruptAtPoll(0); }
};

TEST_P(InterruptAtPoll, EndsTrainingThereWithNoOutputAndNothingHeld) {
    const std::size_t poll = GetParam();
    interruptAtPoll(poll);
    const CallResult r = train(endlessTraining());
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.message, interrupted);
    EXPECT_EQ(r.identifier, "quorvel:interrupted");
    EXPECT_EQ(interruptPolls(), poll);  // the first yes ends it; nobody asks again
    for (const Array& output : r.outputs) EXPECT_EQ(output, nullptr);
    // Released by the gateway before it raised, not reclaimed by the host.
    EXPECT_EQ(r.outstanding, 0u);
    EXPECT_EQ(r.releases.size(), r.requests.size());
    EXPECT_EQ(r.strayMatrices, 0u);
}

INSTANTIATE_TEST_SUITE_P(Polls, InterruptAtPoll, ::testing::Values(1, 2, 7, 1000));

TEST(Interrupt, TheCallAfterAnInterruptTrainsAsIfNothingHappened) {
    const std::vector<Array> inputs = trainingInputs(taskList(smallTasks()));
    interruptAtPoll(0);
    const CallResult fresh = train(inputs);
    ASSERT_FALSE(fresh.failed) << fresh.message;
    EXPECT_GT(interruptPolls(), 0u);  // the training did ask

    interruptAtPoll(3);
    EXPECT_EQ(train(inputs).message, interrupted);
    interruptAtPoll(0);
    const CallResult after = train(inputs);
    ASSERT_FALSE(after.failed) << after.message;
    ASSERT_EQ(after.outputs.size(), fresh.outputs.size());
    for (std::size_t k = 0; k < fresh.outputs.size(); ++k) {
        EXPECT_TRUE(sameBits(after.outputs[k], fresh.outputs[k])) << "output " << k + 1;
    }
}

TEST(StepLimit, ATrainingThatNeverConvergesEndsWithItsOwnMessage) {
    interruptAtPoll(0);
    const CallResult r = train(endlessTraining());
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.message, "Training did not converge.");
    EXPECT_EQ(r.identifier, "quorvel:notConverged");
    for (const Array& output : r.outputs) EXPECT_EQ(output, nullptr);
    EXPECT_EQ(r.outstanding, 0u);
}

}  // namespace
}  // namespace quorvel::testhost
