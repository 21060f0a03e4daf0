// Working memory of both gateways: every request in the documented order
// and size, the documented message when any one of them fails, and a
// successful call that gives every block back, in the documented order.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gateway_fixture.h"
#include "host_allocator.h"

namespace quorvel::testhost {
namespace {

constexpr const char* noMemory = "Not enough memory.";
constexpr const char* noMemoryForErrorCache = "Not enough memory for error cache.";

// The documented requests of one call, built from the sizes alone; a
// request for zero elements is not made.
struct Plan {
    std::vector<Request> requests;
    std::vector<const char*> messages;
    std::vector<std::size_t> releases;  // documented release order, 1-based request numbers

    std::size_t add(std::size_t count, std::size_t width, const char* message) {
        if (count == 0) return 0;
        requests.push_back({count, width});
        messages.push_back(message);
        return requests.size();
    }
    void release(std::size_t number) {
        if (number != 0) releases.push_back(number);
    }
};

// Training: row references, one block of all rows, labels, task ids, then
// alpha, error cache and task biases (the last three report the error cache
// message). Released: rows, references, labels, error cache, alpha, task
// ids, biases.
Plan trainingPlan(std::size_t n, std::size_t d, std::size_t t) {
    Plan plan;
    const std::size_t references = plan.add(n, sizeof(double*), noMemory);
    const std::size_t rows = plan.add(n * d, sizeof(double), noMemory);
    const std::size_t labels = plan.add(n, sizeof(double), noMemory);
    const std::size_t taskIds = plan.add(n, sizeof(int32_t), noMemory);
    const std::size_t alpha = plan.add(n, sizeof(double), noMemoryForErrorCache);
    const std::size_t errorCache = plan.add(n, sizeof(double), noMemoryForErrorCache);
    const std::size_t taskBias = plan.add(t, sizeof(double), noMemoryForErrorCache);
    for (std::size_t number : {rows, references, labels, errorCache, alpha, taskIds, taskBias}) plan.release(number);
    return plan;
}

// Prediction: test row references, the block of test rows, predicted
// labels, test labels, test task ids, support task ids, support row
// references, the block of support rows. Released: support rows and
// references, test rows and references, test labels and task ids, support
// task ids, predicted labels.
Plan predictionPlan(std::size_t n, std::size_t testWidth, std::size_t supportCount, std::size_t modelWidth) {
    Plan plan;
    const std::size_t references = plan.add(n, sizeof(double*), noMemory);
    const std::size_t rows = plan.add(n * testWidth, sizeof(double), noMemory);
    const std::size_t predicted = plan.add(n, sizeof(int32_t), noMemory);
    const std::size_t labels = plan.add(n, sizeof(double), noMemory);
    const std::size_t taskIds = plan.add(n, sizeof(int32_t), noMemory);
    const std::size_t supportTaskIds = plan.add(supportCount, sizeof(int32_t), noMemory);
    const std::size_t supportReferences = plan.add(supportCount, sizeof(double*), noMemory);
    const std::size_t supportRows = plan.add(supportCount * modelWidth, sizeof(double), noMemory);
    for (std::size_t number : {supportRows, supportReferences, rows, references, labels, taskIds, supportTaskIds,
                               predicted}) {
        plan.release(number);
    }
    return plan;
}

struct TrainingCase {
    std::string name;
    std::vector<Task> tasks;
    std::size_t n, d, t;
};

std::vector<TrainingCase> trainingCases() {
    std::vector<Task> withEmpty = smallTasks();
    withEmpty.insert(withEmpty.begin() + 1, Task{empty(0, 2), empty(0, 0)});
    withEmpty.push_back({empty(0, 0), empty(0, 0)});
    return {
        {"two tasks", smallTasks(), 9, 2, 2},
        {"empty tasks inside and at the end", withEmpty, 9, 2, 4},
        {"rows without features", {{empty(3, 0), column({1, -1, 1})}}, 3, 0, 1},
        {"no tasks", {}, 0, 0, 0},
    };
}

void expectFailsAt(const CallResult& result, const char* message) {
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.message, message);
    EXPECT_EQ(result.identifier, "quorvel:noMemory");
    EXPECT_FALSE(result.foreignException);
    for (const Array& output : result.outputs) EXPECT_EQ(output, nullptr);
}

void expectCleanSuccess(const CallResult& result, const Plan& plan) {
    ASSERT_FALSE(result.failed) << result.message;
    EXPECT_FALSE(result.foreignException);
    EXPECT_EQ(result.requests, plan.requests);
    EXPECT_EQ(result.releases, plan.releases);
    EXPECT_EQ(result.outstanding, 0u);
    EXPECT_EQ(result.foreignFrees, 0u);
    EXPECT_EQ(result.strayMatrices, 0u);
}

TEST(TrainingMemory, RequestsInOrderAndReleasesAllOnSuccess) {
    for (const TrainingCase& c : trainingCases()) {
        SCOPED_TRACE(c.name);
        expectCleanSuccess(train(trainingInputs(taskList(c.tasks))), trainingPlan(c.n, c.d, c.t));
    }
}

TEST(TrainingMemory, EachFailedRequestRaisesItsMessage) {
    for (const TrainingCase& c : trainingCases()) {
        const Plan plan = trainingPlan(c.n, c.d, c.t);
        for (std::size_t k = 1; k <= plan.requests.size(); ++k) {
            SCOPED_TRACE(c.name + ", request " + std::to_string(k));
            const CallResult result = train(trainingInputs(taskList(c.tasks)), 6, k);
            expectFailsAt(result, plan.messages[k - 1]);
            // The call stops at the failed request: nothing after it is asked for.
            EXPECT_EQ(result.requests.size(), k);
        }
    }
}

struct PredictionCase {
    std::string name;
    std::vector<Task> training;
    std::vector<Task> test;
    std::size_t n, testWidth;
};

std::vector<PredictionCase> predictionCases() {
    std::vector<Task> fewerWithEmpty{{empty(0, 2), empty(0, 0)}, smallTasks()[1]};
    std::vector<Task> oneClass{{matrix(3, 2, {0, 1, 2, 0, 1, 0}), column({1, 1, 1})},
                               {matrix(2, 2, {5, 6, 7, 8}), column({-1, -1})}};
    return {
        {"training data", smallTasks(), smallTasks(), 9, 2},
        {"fewer test tasks, one empty", smallTasks(), fewerWithEmpty, 4, 2},
        {"no support vectors", oneClass, smallTasks(), 9, 2},
        {"no test tasks", smallTasks(), {}, 0, 0},
    };
}

// Trains on c.training and returns the six outputs.
std::vector<Array> trainedModel(const PredictionCase& c) {
    CallResult trained = train(trainingInputs(taskList(c.training)));
    EXPECT_FALSE(trained.failed) << trained.message;
    return trained.outputs;
}

TEST(PredictionMemory, RequestsInOrderAndReleasesAllOnSuccess) {
    for (const PredictionCase& c : predictionCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<Array> model = trainedModel(c);
        ASSERT_EQ(model.size(), 6u);
        const auto supportCount = static_cast<std::size_t>(model[5]->data[0]);
        const Plan plan = predictionPlan(c.n, c.testWidth, supportCount, model[3]->cols);
        expectCleanSuccess(predict(predictionInputs(taskList(c.test), trainingInputs(taskList(c.training)), model)),
                           plan);
    }
}

TEST(PredictionMemory, TrainedModelsOfTheCasesHaveTheExpectedSupport) {
    // The cases above cover support vectors present and absent only if the
    // trainings turn out so.
    const std::vector<PredictionCase> cases = predictionCases();
    EXPECT_GT(trainedModel(cases[0])[5]->data[0], 0.0);
    EXPECT_EQ(trainedModel(cases[2])[5]->data[0], 0.0);
}

TEST(PredictionMemory, EachFailedRequestRaisesItsMessage) {
    for (const PredictionCase& c : predictionCases()) {
        const std::vector<Array> model = trainedModel(c);
        ASSERT_EQ(model.size(), 6u);
        const auto supportCount = static_cast<std::size_t>(model[5]->data[0]);
        const Plan plan = predictionPlan(c.n, c.testWidth, supportCount, model[3]->cols);
        for (std::size_t k = 1; k <= plan.requests.size(); ++k) {
            SCOPED_TRACE(c.name + ", request " + std::to_string(k));
            const CallResult result =
                predict(predictionInputs(taskList(c.test), trainingInputs(taskList(c.training)), model), 2, k);
            expectFailsAt(result, plan.messages[k - 1]);
            EXPECT_EQ(result.requests.size(), k);
        }
    }
}

}  // namespace
}  // namespace quorvel::testhost

// Under AddressSanitizer a malloc that cannot be met ends the program unless
// it is told to return null, as the C library does; the probe below needs
// the C library's answer. (A plain build never calls this.)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace quorvel::testhost {
namespace {

// The gateways ask the C library for a call's memory before the host
// (whose mxCalloc in Octave raises its own error instead of returning
// null): what no address space can hold is refused, what is there is not.
TEST(HostMemory, MemoryAtHandRefusesWhatTheLibraryCannotGive) {
    EXPECT_TRUE(mex::memoryAtHand(100));
    EXPECT_TRUE(mex::memoryAtHand(64.0 * 1024 * 1024));
    EXPECT_FALSE(mex::memoryAtHand(0x1p60));  // past any 57-bit address space
    EXPECT_FALSE(mex::memoryAtHand(1e30));    // past size_t
}

}  // namespace
}  // namespace quorvel::testhost
