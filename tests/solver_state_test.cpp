// Decision values and errors of training samples under a given state.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "solver_fixture.h"

namespace quorvel::testing {
namespace {

// Two tasks, one feature: samples 0, 1 in task 1; sample 2 in task 2.
std::vector<TaskMatrices> twoTasks() { return {task({{1}, {2}}, {1, -1}), task({{3}}, {1})}; }

TEST(DecisionValue, InitialStateHasZeroValuesAndErrorsMinusTheLabel) {
    Problem p(twoTasks(), linearKernels(), 10);
    Training t = p.training();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(decisionValue(t, k), 0.0);
        EXPECT_EQ(sampleError(t, k), -p.set.labels[k]);
    }
}

TEST(DecisionValue, OtherTasksAddTheSharedTermOnlyAndOnlyTheOwnBiasEnters) {
    KernelSetup k = linearKernels(4);
    Problem p(twoTasks(), k, 10);
    p.state.alpha[1] = 0.5;  // task 1, label -1, row 2
    p.state.taskBias[0] = 0.25;
    p.state.taskBias[1] = -8;
    Training t = p.training();
    // Sample 2 (task 2, row 3): shared term only: 6 * (-1 * 0.5) = -3, plus -8.
    EXPECT_EQ(decisionValue(t, 2), -11.0);
    // Sample 0 (task 1, row 1): 2 * (-0.5) + 2 * ((0.25 * 0.5) * -1) = -1.25, plus 0.25.
    EXPECT_EQ(decisionValue(t, 0), -1.0);
}

TEST(DecisionValue, ZeroAndNaNMultipliersAddNothing) {
    Problem p(twoTasks(), linearKernels(), 10);
    p.state.alpha[0] = 0.0;
    p.state.alpha[1] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(decisionValue(p.training(), 2), 0.0);
    EXPECT_FALSE(isNonBound(p.state.alpha[1], p.state.C));
}

TEST(SampleError, CachedOnlyWhileNonBound) {
    Problem p(twoTasks(), linearKernels(), 2);
    p.state.alpha[0] = 1;  // non-bound: the cache answers
    p.state.errorCache[0] = 42;
    p.state.alpha[1] = 2;  // exactly C: bound, computed afresh
    p.state.errorCache[1] = 42;
    Training t = p.training();
    EXPECT_EQ(sampleError(t, 0), 42.0);
    EXPECT_EQ(sampleError(t, 1), decisionValue(t, 1) - p.set.labels[1]);
    EXPECT_EQ(sampleError(t, 1), referenceDecisionValue(p, 1) + 1);
}

TEST(SolverState, TaskBiasRequestFailsWithTheErrorCacheMessage) {
    CountingAllocator counting;
    counting.failAt = 1;
    SolverState state;
    EXPECT_EQ(obtainTaskBias(counting.allocator(), 3, state), Status::noMemoryForErrorCache);
    CountingAllocator fine;
    EXPECT_EQ(obtainTaskBias(fine.allocator(), 3, state), Status::ok);
    EXPECT_EQ(state.taskBias[2], 0.0);
}

}  // namespace
}  // namespace quorvel::testing
