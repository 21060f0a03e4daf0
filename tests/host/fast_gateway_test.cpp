// The fast training module through the test host: its own input and output
// counts and options, refused with messages that name the field; outputs of
// the documented shapes that the prediction module takes; every failed
// request, an interrupt and a training that cannot converge end with their
// message, no output and nothing held.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gateway_fixture.h"
#include "interrupt.h"

namespace quorvel::testhost {
namespace {

using Inputs = std::vector<Array>;
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

Inputs validInputs() { return trainingInputs(taskList(smallTasks())); }

// Appends the options as input 6, after the five training inputs. The vector is built anew for
// each call, so a test can change what it gets back without affecting another case.
Inputs withOptions(Array options) {
    Inputs inputs = validInputs();
    inputs.push_back(std::move(options));
    return inputs;
}

// A 1 x 1 structure with a single field: the outer braces hold one element, the inner ones its one
// value.
Array options(const std::string& name, Array value) { return structArray({name}, {{std::move(value)}}); }

// For calls that must be refused by the input checks. The empty request list fixes the order
// inside the gateway: counts, options and weights are checked before the first mxCalloc. A check
// moved behind an allocation would fail here even with the right message.
void expectRejected(const std::string& name, const CallResult& r, const std::string& message) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.message, message);
    EXPECT_FALSE(r.foreignException);
    EXPECT_TRUE(r.requests.empty()) << "a rejected call obtained working memory";
    for (const Array& output : r.outputs) EXPECT_EQ(output, nullptr);
}

TEST(FastGateway, CountsAndOptionsAreRejectedWithTheirMessages) {
    struct Case {
        std::string name;
        Inputs inputs;
        int nlhs;
        std::string message;
    };
    Inputs four = validInputs();
    four.pop_back();
    // The sixth input is a structure without fields, which is accepted on its own, so the seventh
    // input is the one thing wrong with this call.
    Inputs seven = withOptions(structArray({}, {{}}));
    seven.push_back(scalar(1));
    const std::string tolerance = "Option \"tolerance\" must be a positive finite scalar.";
    const std::string threads = "Option \"threads\" must be a whole number from 0 to 1024.";
    const std::string iterations = "Option \"maxIterations\" must be a whole number of 0 or more.";
    // Values sit just past a limit where there is one: 1025 threads is refused here, while 1024 is
    // accepted in the next test. A logical true equals 1 but is still refused as a tolerance, so
    // the class counts as well as the value. A field that exists but is unset is refused like a
    // bad value, not treated as absent.
    const std::vector<Case> cases{
        {"4 inputs", four, 6, "5 or 6 inputs required."},
        {"7 inputs", seven, 6, "5 or 6 inputs required."},
        {"5 outputs", validInputs(), 5, "6 or 7 outputs required."},
        {"8 outputs", validInputs(), 8, "6 or 7 outputs required."},
        {"numeric options", withOptions(scalar(1)), 6, "Input 6 must be a 1 x 1 structure."},
        {"1 x 2 options", withOptions(structArray({"tolerance"}, {{scalar(1)}, {scalar(1)}})), 6,
         "Input 6 must be a 1 x 1 structure."},
        {"unknown field", withOptions(options("tolerence", scalar(1e-3))), 6, "Unknown option \"tolerence\"."},
        {"zero tolerance", withOptions(options("tolerance", scalar(0))), 6, tolerance},
        {"NaN tolerance", withOptions(options("tolerance", scalar(nan))), 6, tolerance},
        {"tolerance as a row", withOptions(options("tolerance", row({1e-3, 1e-3}))), 6, tolerance},
        {"logical tolerance", withOptions(options("tolerance", logicalScalar(true))), 6, tolerance},
        {"negative cache", withOptions(options("cacheMB", scalar(-1))), 6,
         "Option \"cacheMB\" must be a finite scalar of 0 or more."},
        {"infinite cache", withOptions(options("cacheMB", scalar(inf))), 6,
         "Option \"cacheMB\" must be a finite scalar of 0 or more."},
        {"1.5 threads", withOptions(options("threads", scalar(1.5))), 6, threads},
        {"1025 threads", withOptions(options("threads", scalar(1025))), 6, threads},
        {"-1 threads", withOptions(options("threads", scalar(-1))), 6, threads},
        {"shrinking 2", withOptions(options("shrinking", scalar(2))), 6, "Option \"shrinking\" must be true or false."},
        {"complex shrinking", withOptions(options("shrinking", complexMatrix(1, 1))), 6,
         "Option \"shrinking\" must be true or false."},
        {"negative limit", withOptions(options("maxIterations", scalar(-5))), 6, iterations},
        {"fractional limit", withOptions(options("maxIterations", scalar(10.5))), 6, iterations},
        {"an unset field", withOptions(structArray({"tolerance"}, {{nullptr}})), 6, tolerance},
    };
    for (const Case& c : cases) expectRejected(c.name, trainFast(c.inputs, c.nlhs), c.message);
}

TEST(FastGateway, AcceptedOptionsTrainAndInfoComesOnlyWhenAsked) {
    // Covers no options, all five of these together, shrinking as the number 1 instead of a
    // logical, and the largest thread count. A cacheMB of 0 is valid, unlike a tolerance of 0.
    const std::vector<Array> accepted{
        structArray({}, {{}}),
        structArray({"tolerance", "cacheMB", "threads", "shrinking", "maxIterations"},
                    {{scalar(1e-6), scalar(0), scalar(3), logicalScalar(false), scalar(1000)}}),
        options("shrinking", scalar(1)),
        options("threads", scalar(1024)),
    };
    for (const Array& o : accepted) {
        const CallResult six = trainFast(withOptions(o), 6);
        // Stops the test on failure, because the outputs read further down are null when a call
        // fails.
        ASSERT_FALSE(six.failed) << six.message;
        EXPECT_EQ(six.outstanding, 0u);
        // A matrix that was created but not stored as an output counts as stray, so an info
        // structure built without being asked for must not be left behind.
        EXPECT_EQ(six.strayMatrices, 0u);
        const CallResult seven = trainFast(withOptions(o), 7);
        ASSERT_FALSE(seven.failed) << seven.message;
        EXPECT_EQ(seven.strayMatrices, 0u);
        ASSERT_NE(seven.outputs[6], nullptr);
        const mxArray* info = seven.outputs[6].get();
        for (const char* field : {"iterations", "objective", "maxViolation", "seconds", "cacheHitRate"}) {
            const mxArray* value = mxGetField(info, 0, field);
            ASSERT_NE(value, nullptr) << field;
            EXPECT_EQ(mxGetNumberOfElements(value), 1u) << field;
        }
        // A positive count and objective show that the fields carry results of a training that
        // made updates, not zeros from a fresh structure.
        EXPECT_GT(mxGetPr(mxGetField(info, 0, "iterations"))[0], 0.0);
        EXPECT_GT(mxGetPr(mxGetField(info, 0, "objective"))[0], 0.0);
        // Asking for info must not change the model: the first six outputs agree bit for bit. This
        // also needs training to repeat exactly, even with 3 or 1024 threads.
        for (std::size_t k = 0; k < 6; ++k) EXPECT_TRUE(sameBits(six.outputs[k], seven.outputs[k])) << k + 1;
    }
}

TEST(FastGateway, TheModelHasTheShapesOfQuorvelMexAndPredicts) {
    const CallResult exact = train(validInputs());
    const CallResult fast = trainFast(validInputs(), 6);
    ASSERT_FALSE(exact.failed) << exact.message;
    ASSERT_FALSE(fast.failed) << fast.message;
    // Output 6 holds the number of support vectors, which sets the row count of outputs 1, 2, 4
    // and 5. Output 4 also has one column for each of the two features.
    const std::size_t nSV = static_cast<std::size_t>(mxGetPr(fast.outputs[5].get())[0]);
    for (std::size_t k : {0, 1, 4}) EXPECT_EQ(mxGetM(fast.outputs[k].get()), nSV) << "output " << k + 1;
    EXPECT_EQ(mxGetM(fast.outputs[3].get()), nSV);
    EXPECT_EQ(mxGetN(fast.outputs[3].get()), 2u);
    // Output 3 holds one bias per task, so its length is compared with the other trainer's and not
    // with the support vector count.
    EXPECT_EQ(mxGetM(fast.outputs[2].get()), mxGetM(exact.outputs[2].get()));
    const CallResult exactLabels = predict(predictionInputs(taskList(smallTasks()), validInputs(), exact.outputs));
    const CallResult fastLabels = predict(predictionInputs(taskList(smallTasks()), validInputs(), fast.outputs));
    ASSERT_FALSE(fastLabels.failed) << fastLabels.message;
    // The two models are not compared value by value; what must agree exactly is the first
    // prediction output for the training rows.
    EXPECT_TRUE(sameBits(fastLabels.outputs[0], exactLabels.outputs[0]));
}

// Every request to the host (the cache's columns come from the C library)
// ends the call with a memory message when the host refuses it.
TEST(FastGateway, EachFailedRequestRaisesAMemoryMessage) {
    // The unrestricted call supplies the number of requests, so the loop follows the gateway when
    // it gains or loses an allocation. With 20 requests, the loop would refuse the 1st, then the
    // 2nd, up to the 20th.
    const CallResult whole = trainFast(validInputs(), 6);
    ASSERT_FALSE(whole.failed) << whole.message;
    EXPECT_EQ(whole.outstanding, 0u);
    // Equal counts mean that a successful call gives its blocks back through mxFree itself and
    // leaves none to the host.
    EXPECT_EQ(whole.releases.size(), whole.requests.size());
    for (std::size_t k = 1; k <= whole.requests.size(); ++k) {
        SCOPED_TRACE("request " + std::to_string(k));
        const CallResult r = trainFast(validInputs(), 6, k);
        EXPECT_TRUE(r.failed);
        EXPECT_FALSE(r.foreignException);
        EXPECT_TRUE(r.message == "Not enough memory." || r.message == "Not enough memory for error cache.")
            << r.message;
        EXPECT_EQ(r.requests.size(), k);  // the call stops there; the host reclaims what it holds
        for (const Array& output : r.outputs) EXPECT_EQ(output, nullptr);
    }
}

TEST(FastGateway, AnInterruptEndsTrainingWithItsMessageAndNothingHeld) {
    // Poll 1 interrupts at the first chance, poll 3 after two polls have let training go on.
    for (std::size_t poll : {1, 3}) {
        interruptAtPoll(poll);
        const CallResult r = trainFast(validInputs(), 6);
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(r.message, "Training was interrupted.");
        // Training must stop at the poll that reports the interrupt. The count has to restart with
        // interruptAtPoll: carried over from the first round, the second would end at 4 instead of
        // 3.
        EXPECT_EQ(interruptPolls(), poll);
        for (const Array& output : r.outputs) EXPECT_EQ(output, nullptr);
        // Taken when mexFunction raises, before the host reclaims anything, so the gateway must
        // free its blocks before it raises the error.
        EXPECT_EQ(r.outstanding, 0u);
        EXPECT_EQ(r.releases.size(), r.requests.size());
    }
    // The setting outlives this test, so it is cleared for the tests that follow. The loop above
    // uses only EXPECT checks, which do not return early, so this line is reached after a mismatch
    // too.
    interruptAtPoll(0);
}

TEST(FastGateway, NaNKernelsAndTheIterationLimitEndWithoutConvergence) {
    Inputs nanMu = validInputs();
    // Index 3 is mu, input 4. A NaN there passes the input checks and shows up as a training that
    // does not converge.
    nanMu[3] = scalar(nan);
    const std::vector<std::pair<std::string, Inputs>> cases{
        {"mu NaN", nanMu},
        {"one update allowed", withOptions(options("maxIterations", scalar(1)))},
    };
    for (const auto& [name, inputs] : cases) {
        const CallResult r = trainFast(inputs, 6);
        SCOPED_TRACE(name);
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(r.message, "Training did not converge.");
        for (const Array& output : r.outputs) EXPECT_EQ(output, nullptr);
        // Unlike a refused input, these calls fail after training has begun, so its working memory
        // must be released on this path as well.
        EXPECT_EQ(r.outstanding, 0u);
    }
}

// Weights: one per training row of input 1 (5 + 4 rows), task by task, each
// above 0 and finite; anything else is refused before any memory is
// obtained, with a message that says what to give.
TEST(FastGateway, BadWeightsAreRefusedWithAMessageThatSaysWhatToGive) {
    const std::vector<double> ones(9, 1.0);
    // k counts from 0 and the message from 1: with(6, -1.0) must be reported as weights(7) is -1.
    auto with = [&](std::size_t k, double w) {
        std::vector<double> v = ones;
        v[k] = w;
        return withOptions(options("weights", column(v)));
    };
    const std::string shape =
        "Option \"weights\" must be a real double vector with one weight per training row, or [].";
    auto value = [](const std::string& which, const std::string& shown) {
        return "Option \"weights\" must hold positive finite numbers, but weights(" + which + ") is " + shown +
               ": give a weight above 0, or leave the row out.";
    };
    // The shape is judged before the count: 3 x 3 holds the right 9 values but gets the shape
    // message, while a scalar passes as a vector of length 1 and gets the count message.
    const struct {
        std::string name;
        Inputs inputs;
        std::string message;
    } cases[] = {
        {"8 weights", withOptions(options("weights", column(std::vector<double>(8, 1.0)))),
         "Option \"weights\" holds 8 weights for 9 training rows: give one per row, in the order of the tasks "
         "(task 1's rows, then task 2's, ...)."},
        {"one weight", withOptions(options("weights", scalar(2))),
         "Option \"weights\" holds 1 weights for 9 training rows: give one per row, in the order of the tasks "
         "(task 1's rows, then task 2's, ...)."},
        {"3 x 3", withOptions(options("weights", matrix(3, 3, ones))), shape},
        {"logical", withOptions(options("weights", logicalScalar(true))), shape},
        {"complex", withOptions(options("weights", complexMatrix(9, 1))), shape},
        {"unset", withOptions(structArray({"weights"}, {{nullptr}})), shape},
        {"negative", with(6, -1.0), value("7", "-1")},
        {"zero", with(0, 0.0), value("1", "0")},
        {"NaN", with(8, nan), value("9", "nan")},
        {"Inf", with(2, inf), value("3", "inf")},
    };
    for (const auto& c : cases) {
        const CallResult r = trainFast(c.inputs, 6);
        expectRejected(c.name, r, c.message);
        // Checked here because expectRejected does not look at the identifier.
        EXPECT_EQ(r.identifier, "quorvel:badInput") << c.name;
    }
}

// Weights of 1 and [] give the bits of no weights; a weight of 2 on task
// 2's second row is that row given twice (so the weights follow the task
// order of input 1), and differs from no weight.
TEST(FastGateway, WeightsFollowTheRowsOfTheTasks) {
    const CallResult plain = trainFast(validInputs(), 6);
    ASSERT_FALSE(plain.failed) << plain.message;
    for (const Array& w : {column(std::vector<double>(9, 1.0)), empty(0, 0)}) {
        const CallResult r = trainFast(withOptions(options("weights", w)), 6);
        ASSERT_FALSE(r.failed) << r.message;
        for (std::size_t k = 0; k < 6; ++k) EXPECT_TRUE(sameBits(r.outputs[k], plain.outputs[k])) << k + 1;
    }
    std::vector<Task> twice = smallTasks();
    // Values are column-major, so rows 2 and 3 are both (0.7, 0.2), and both have label -1. Task 2
    // now has 5 rows.
    twice[1] = {matrix(5, 2, {0.3, 0.7, 0.7, 0.1, 0.9, 0.6, 0.2, 0.2, 0.8, 0.1}), column({1, -1, -1, 1, -1})};
    // Reads output 7, so it works only on calls made with nlhs = 7.
    auto objective = [](const CallResult& r) { return mxGetPr(mxGetField(r.outputs[6].get(), 0, "objective"))[0]; };
    // The comparison below allows a relative difference of 1e-9, so these runs are solved with a
    // much smaller tolerance than the 1e-3 used elsewhere.
    const Array tight = scalar(1e-8);
    // C = 0.5, where that row's multiplier is at its bound without the weight.
    auto withC = [](Inputs inputs, Array o) {
        inputs[4] = scalar(0.5);
        inputs.push_back(std::move(o));
        return inputs;
    };
    const CallResult copy = trainFast(withC(trainingInputs(taskList(twice)), options("tolerance", tight)), 7);
    // The 2 is the 7th weight: 5 rows of task 1, then row 2 of task 2. The weights are a row
    // vector here and a column above; both are accepted.
    const CallResult weighted = trainFast(
        withC(validInputs(), structArray({"tolerance", "weights"}, {{tight, row({1, 1, 1, 1, 1, 1, 2, 1, 1})}})), 7);
    const CallResult unweighted = trainFast(withC(validInputs(), options("tolerance", tight)), 7);
    ASSERT_FALSE(copy.failed) << copy.message;
    ASSERT_FALSE(weighted.failed) << weighted.message;
    ASSERT_FALSE(unweighted.failed) << unweighted.message;
    EXPECT_NEAR(objective(weighted), objective(copy), 1e-9 * objective(copy));
    // Guards against a weight that is ignored: the objective must move by more than a thousandth.
    EXPECT_GT(std::abs(objective(weighted) - objective(unweighted)), 1e-3 * objective(copy));
    // Biases are compared because there is one per task in both models, while the repeated row can
    // make the support vector lists differ in length.
    for (std::size_t t = 0; t < 2; ++t) {
        EXPECT_NEAR(mxGetPr(weighted.outputs[2].get())[t], mxGetPr(copy.outputs[2].get())[t], 1e-6) << "bias " << t + 1;
    }
}

}  // namespace
}  // namespace quorvel::testhost
