// Training always ends: inputs that used to train for ever now reach the
// pair-step limit, the limit leaves converging trainings untouched (slow
// ones too), and a host that asks to stop is asked often enough to be heard.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "solver_fixture.h"
#include "train.h"

namespace quorvel::testing {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

KernelSetup linearSharedGaussianTask(double taskWidth, double mu) {
    KernelSetup k;
    k.sharedKernel = {0, 1.0};
    k.taskKernel = {1, taskWidth};
    k.mu = mu;
    return k;
}

// One row per sample, one task: identical rows of 1e9 (a timestamp, say)
// with conflicting labels. The linear kernel is 1e18 there, so eta, which
// is 0, rounds to 1 and the step keeps swapping C between samples 0 and 1.
// This problem cycles fastest of those found, so it also runs to the real
// limit below.
Problem identicalLargeRows() {
    return Problem({task({{1e9}, {1e9}, {1e9}}, {1, 1, -1})}, linearSharedGaussianTask(1.0, 1.0), 20);
}

enum class Cause { cycles, grows };

struct EndlessInput {
    const char* name;
    Cause cause;
    std::vector<TaskMatrices> tasks;
    KernelSetup kernels;
    double C;
};

// Each of these trained without end before the limit existed.
std::vector<EndlessInput> endlessInputs() {
    const TaskMatrices inseparable =
        task({{0}, {-1.5}, {1.5}, {-2}, {4}, {-0.25}}, {-1, -1, -1, 1, 1, 1});
    const TaskMatrices alternating = task({{0}, {1}, {2}, {3}}, {1, -1, 1, -1});
    return {
        {"IdenticalLargeRows", Cause::cycles, {task({{1e9}, {1e9}, {1e9}}, {1, 1, -1})},
         linearSharedGaussianTask(1.0, 1.0), 20},
        {"LargeRowsTwoFeatures", Cause::cycles, {task({{1e14, 1e14}, {1e14, 1e14}, {1e14, 1e14}}, {-1, -1, 1})},
         linearSharedGaussianTask(1.7, 0.7), 21},
        // No hyperplane separates these; with no box the multipliers grow
        // without bound, and with C = 1e300 the bound is out of reach.
        {"InfiniteBoxInseparable", Cause::grows, {inseparable}, linearKernels(), inf},
        {"HugeBoxInseparable", Cause::grows, {inseparable}, linearKernels(), 1e300},
        // A task kernel that is 1 everywhere, weighted by 1/mu = 1e16,
        // drowns the shared kernel in rounding.
        {"TinyMuConstantTaskKernel", Cause::cycles, {alternating}, linearSharedGaussianTask(inf, 1e-16), 10},
        {"TinyNegativeMuConstantTaskKernel", Cause::cycles, {alternating}, linearSharedGaussianTask(inf, -1e-16),
         10},
    };
}

class Endless : public ::testing::TestWithParam<EndlessInput> {};

// A limit of 10^5 steps, a hundred times what any converging problem here
// takes, keeps the test quick; the real limit is only larger.
TEST_P(Endless, ReachesTheStepLimitWithMultipliersInTheBox) {
    const EndlessInput& in = GetParam();
    Problem p(in.tasks, in.kernels, in.C);
    Training t = p.training();
    EXPECT_EQ(trainModel(t, 100000), TrainOutcome::stepLimitReached);
    bool grew = false;
    for (double a : p.alphas()) {
        EXPECT_TRUE(a >= 0 && a <= in.C) << a;
        grew = grew || a > 1e3;
    }
    // The two kinds of fault leave different traces: a cycle stays where it
    // was, unbounded growth leaves multipliers far above the data's scale.
    EXPECT_EQ(grew, in.cause == Cause::grows);
}

INSTANTIATE_TEST_SUITE_P(FoundByStudy, Endless, ::testing::ValuesIn(endlessInputs()),
                         [](const auto& info) { return info.param.name; });

TEST(StepLimit, DefaultIsNTimesTheLargerOfAHundredAndDSquaredAtLeastTenMillion) {
    struct Case {
        uint32_t n;
        int32_t d;
        int64_t limit;
    };
    constexpr uint32_t mostN = std::numeric_limits<uint32_t>::max();
    constexpr int32_t mostD = std::numeric_limits<int32_t>::max();
    const Case cases[] = {
        {0, 0, 10000000},
        {0, mostD, 10000000},
        {100000, 1, 10000000},
        {100001, 10, 10000100},        // d^2 = 100: a hundred steps per sample
        {100001, 11, 12100121},
        {1000, 100, 10000000},
        {10000, 100, 100000000},       // the slow separable problem's size, which takes 15.7 million
        {5000, 784, int64_t{3073280000}},
        {3000, 5000, int64_t{27000000000}},  // d beyond N counts as N
        {2, mostD, 10000000},
        {mostN, 0, int64_t{429496729500}},
        {mostN, 46340, int64_t{mostN} * 46340 * 46340},  // the largest d whose product fits
        {mostN, 46341, std::numeric_limits<int64_t>::max()},
        {mostN, mostD, std::numeric_limits<int64_t>::max()},
        {2097151, mostD, int64_t{2097151} * 2097151 * 2097151},  // N^3 just below 2^63
        {2097152, mostD, std::numeric_limits<int64_t>::max()},    // N^3 = 2^63
    };
    for (const Case& c : cases) {
        EXPECT_EQ(defaultPairStepLimit(c.n, c.d), c.limit) << "N = " << c.n << ", d = " << c.d;
    }
}

// Labels by the sign of the first of d uniform features: separable, and,
// under linear kernels with C = 1, ordinary but slow. About d + 1
// multipliers stay free, their kernel matrix is badly conditioned, and the
// steps to convergence grow as N * d^2 (0.05 to 0.26 times it on this
// family and on Gaussian rows, N = 300 to 10000, d = 10 to 200).
Problem separableByFirstFeature(int n, int d) {
    std::mt19937 random(1);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    TaskMatrices t;
    t.X = {static_cast<std::size_t>(n), static_cast<std::size_t>(d), std::vector<double>(std::size_t(n) * d)};
    t.y = {static_cast<std::size_t>(n), 1, {}};
    for (int i = 0; i < n; ++i) {
        for (int m = 0; m < d; ++m) t.X.data[i + std::size_t(m) * n] = uniform(random);
        t.y.data.push_back(t.X.data[i] > 0 ? 1.0 : -1.0);
    }
    return Problem({t}, linearKernels(), 1);
}

TEST(StepLimit, ASlowSeparableTrainingNeedsStepsThatGrowAsNTimesDSquared) {
    // 500 x 40 converges after 203142 steps, 1000 x 30 after 111537: more
    // than a hundred per sample, the scale the limit once had, which cut
    // them off as it cut off N = 10000, d = 100; half of N * d^2 suffices.
    const int sizes[][2] = {{500, 40}, {1000, 30}};
    for (const auto& size : sizes) {
        const int n = size[0], d = size[1];
        Problem cut = separableByFirstFeature(n, d);
        Training a = cut.training();
        EXPECT_EQ(trainModel(a, int64_t{100} * n), TrainOutcome::stepLimitReached) << n << " x " << d;
        Problem room = separableByFirstFeature(n, d);
        Training b = room.training();
        EXPECT_EQ(trainModel(b, int64_t{n} * d * d / 2), TrainOutcome::converged) << n << " x " << d;
    }
}

TEST(StepLimit, TheDefaultLimitEndsACyclingTraining) {
    Problem p = identicalLargeRows();
    Training t = p.training();
    EXPECT_EQ(trainModel(t), TrainOutcome::stepLimitReached);
}

// A two-task Gaussian problem with noisy labels that converges.
Problem noisyTwoTasks() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-2.0, 2.0);
    std::vector<TaskMatrices> tasks(2);
    for (auto& t : tasks) {
        t.X = {20, 2, {}};
        t.y = {20, 1, {}};
        for (int i = 0; i < 40; ++i) t.X.data.push_back(uniform(random));
        for (int i = 0; i < 20; ++i) t.y.data.push_back(t.X.data[i] + uniform(random) > 0 ? 1.0 : -1.0);
    }
    KernelSetup k;
    k.sharedKernel = {1, 1.0};
    k.taskKernel = {1, 0.5};
    k.mu = 0.5;
    return Problem(std::move(tasks), k, 5);
}

TEST(StepLimit, LeavesAConvergingTrainingBitForBit) {
    Problem limited = noisyTwoTasks();
    Training a = limited.training();
    ASSERT_EQ(trainModel(a), TrainOutcome::converged);
    Problem unlimited = noisyTwoTasks();
    Training b = unlimited.training();
    ASSERT_EQ(trainModel(b, std::numeric_limits<int64_t>::max()), TrainOutcome::converged);
    const std::size_t n = limited.set.sampleCount;
    EXPECT_EQ(std::memcmp(limited.state.alpha, unlimited.state.alpha, n * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(limited.state.taskBias, unlimited.state.taskBias, 2 * sizeof(double)), 0);
}

TEST(StepLimit, CountsOnlyStepsThatChangedTheState) {
    // Limit 0: the first successful step is one too many, and it is the
    // only one taken, so exactly one pair of multipliers moved.
    Problem p = noisyTwoTasks();
    Training t = p.training();
    EXPECT_EQ(trainModel(t, 0), TrainOutcome::stepLimitReached);
    int moved = 0;
    for (double a : p.alphas()) moved += a != 0;
    EXPECT_EQ(moved, 2);
    // With C = 0 no step is possible, and no step is needed.
    Problem boxless({task({{1}, {-1}, {2}}, {1, -1, 1})}, linearKernels(), 0);
    Training z = boxless.training();
    EXPECT_EQ(trainModel(z, 0), TrainOutcome::converged);
}

struct PollCounter {
    int polls = 0;
    int stopAt = 0;  // answer yes on this poll; 0 never
};

bool countAndMaybeStop(void* context) {
    auto* counter = static_cast<PollCounter*>(context);
    return ++counter->polls == counter->stopAt;
}

TEST(StopPoll, EveryExaminationAsksTheHost) {
    // With C = 0 no sample violates the conditions: one full sweep of five
    // examinations, no partner attempt between them.
    Problem p({task({{1}, {-1}}, {1, -1}), task({{2}, {0}, {1}}, {1, -1, 1})}, linearKernels(), 0);
    Training t = p.training();
    PollCounter counter;
    t.stop = {countAndMaybeStop, &counter};
    EXPECT_EQ(trainModel(t), TrainOutcome::converged);
    EXPECT_EQ(counter.polls, 5);
}

TEST(StopPoll, ACycleWithoutPartnerScansStillStops) {
    // Every step of this cycle is the heuristic's first choice, so no scan
    // between partner attempts ever polls; the examinations must.
    Problem p = identicalLargeRows();
    Training t = p.training();
    PollCounter counter;
    counter.stopAt = 1000;
    t.stop = {countAndMaybeStop, &counter};
    EXPECT_EQ(trainModel(t), TrainOutcome::stopped);
    EXPECT_EQ(counter.polls, 1000);  // a yes is remembered, never asked again
}

TEST(StopPoll, PollingBetweenAttemptsLeavesTheTrainingAsItWas) {
    // A host that never says stop is asked before every partner attempt as
    // well as every examination; the training takes the same steps.
    Problem polled = noisyTwoTasks();
    Training t = polled.training();
    PollCounter counter;
    t.stop = {countAndMaybeStop, &counter};
    ASSERT_EQ(trainModel(t), TrainOutcome::converged);
    Problem unpolled = noisyTwoTasks();
    Training u = unpolled.training();
    ASSERT_EQ(trainModel(u), TrainOutcome::converged);
    EXPECT_EQ(polled.alphas(), unpolled.alphas());
    EXPECT_EQ(std::memcmp(polled.state.taskBias, unpolled.state.taskBias, 2 * sizeof(double)), 0);
    // Then a yes at once, in the middle and at the last poll.
    for (const int stopAt : {1, counter.polls / 3, counter.polls}) {
        Problem stopped = noisyTwoTasks();
        Training s = stopped.training();
        PollCounter early;
        early.stopAt = stopAt;
        s.stop = {countAndMaybeStop, &early};
        EXPECT_EQ(trainModel(s), TrainOutcome::stopped) << stopAt;
        EXPECT_EQ(early.polls, stopAt);
    }
}

}  // namespace
}  // namespace quorvel::testing
