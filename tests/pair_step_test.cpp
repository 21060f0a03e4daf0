// The pair step: hand-worked steps, its early returns, the bias choice, the
// bound-residue rule and the error-cache pass.
#include <gtest/gtest.h>

#include <cmath>

#include "core_fixture.h"
#include "pair_step.h"
#include "solver_fixture.h"

namespace quorvel::testing {
namespace {

// One task of two samples with the given rows and labels, linear kernels.
std::vector<TaskMatrices> pair(double rowP, double yP, double rowQ, double yQ) {
    return {task({{rowP}, {rowQ}}, {yP, yQ})};
}

void expectUnchanged(const Problem& p, const std::vector<double>& alphas, const std::vector<double>& biases) {
    EXPECT_EQ(p.alphas(), alphas);
    EXPECT_EQ(p.biases(), biases);
}

TEST(PairStep, WorkedStepWithPositiveCurvature) {
    // eta = 8, E_p = -1, E_q = 1: new_q = 0.25, new_p = 0.25, bias b_p = 0.
    Problem p(pair(1, 1, -1, -1), linearKernels(), 10);
    Training t = p.training();
    ASSERT_EQ(pairStep(t, 0, 1), 1);
    EXPECT_EQ(p.alphas(), (std::vector<double>{0.25, 0.25}));
    EXPECT_EQ(p.state.taskBias[0], 0.0);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(p.state.errorCache[k], 0.0);
        EXPECT_EQ(referenceDecisionValue(p, k) - p.set.labels[k], 0.0);
    }
}

TEST(PairStep, WorkedStepWithZeroCurvatureMovesToTheLowerEnd) {
    // Both rows 1: eta = 0, objL = 0, objH = -20, so new_q = H = 10 = new_p;
    // both end at C and the bias is the mean of b_p = 1 and b_q = -1.
    Problem p(pair(1, 1, 1, -1), linearKernels(), 10);
    Training t = p.training();
    ASSERT_EQ(pairStep(t, 0, 1), 1);
    EXPECT_EQ(p.alphas(), (std::vector<double>{10, 10}));
    EXPECT_EQ(p.state.taskBias[0], 0.0);
}

TEST(PairStep, EarlyReturnsChangeNothing) {
    struct Case {
        const char* what;
        double yQ, aP, aQ;
        int q;
    } cases[] = {
        {"same sample", -1, 0, 0, 0},
        {"equal labels, both at 0: L = H = 0", 1, 0, 0, 1},
        {"different labels, p at C, q at 0: L = H = 0", -1, 10, 0, 1},
    };
    for (const auto& c : cases) {
        Problem p(pair(1, 1, -1, c.yQ), linearKernels(), 10);
        p.state.alpha[0] = c.aP;
        p.state.alpha[1] = c.aQ;
        const auto alphas = p.alphas();
        Training t = p.training();
        EXPECT_EQ(pairStep(t, 0, c.q), 0) << c.what;
        expectUnchanged(p, alphas, {0.0});
    }
}

TEST(PairStep, ObjectiveTieStaysAndFailsTheProgressTest) {
    // Zero rows make every kernel 0 and eta 0; zero cached errors make both
    // end objectives 0, inside the tie band.
    Problem p(pair(0, 1, 0, -1), linearKernels(), 10);
    p.state.alpha[0] = p.state.alpha[1] = 1;
    Training t = p.training();
    EXPECT_EQ(pairStep(t, 0, 1), 0);
    expectUnchanged(p, {1, 1}, {0.0});
}

TEST(PairStep, MinimumProgressThreshold) {
    // a_q = 5, eta = 8: new_q = 5 + (E_q - E_p) / 8. A move of 0.01 is just
    // below 0.001 * (5.01 + 5 + 0.001); a move of 0.02 is not.
    for (const auto& [errorQ, expected] : {std::pair{0.08, 0}, std::pair{0.16, 1}}) {
        Problem p(pair(1, 1, -1, -1), linearKernels(), 10);
        p.state.alpha[0] = p.state.alpha[1] = 5;
        p.state.errorCache[1] = errorQ;
        Training t = p.training();
        EXPECT_EQ(pairStep(t, 0, 1), expected) << errorQ;
        if (expected == 1) {
            EXPECT_EQ(p.state.alpha[1], 5.02);
        } else {
            expectUnchanged(p, {5, 5}, {0.0});
        }
    }
}

TEST(PairStep, BiasFollowsTheNonBoundPartner) {
    // Equal labels, rows 1 and 0, eta = 2. q is pushed past H = a_p + a_q = 1,
    // so p lands on 0 and q (non-bound) gives the bias b_q = 1, not b_p = -8.
    Problem p(pair(1, 1, 0, 1), linearKernels(), 10);
    p.state.alpha[0] = 1;
    p.state.errorCache[0] = 10;
    Training t = p.training();
    ASSERT_EQ(pairStep(t, 0, 1), 1);
    EXPECT_EQ(p.alphas(), (std::vector<double>{0, 1}));
    EXPECT_EQ(p.state.taskBias[0], 1.0);
}

TEST(PairStep, RoundingResidueOffABoundIsPutOnTheBound) {
    // H = 0.1 + 0.25 = 0.35; new_p = (0.1 - 0.35) + 0.25 is 2.8e-17, not 0.
    // On the bound, p is bound and the bias is q's (0); left off it, p would
    // count as non-bound and the bias would be b_p = -1.5.
    Problem p(pair(1, 1, 0, 1), linearKernels(), 10);
    p.state.alpha[0] = 0.25;
    p.state.alpha[1] = 0.1;
    p.state.errorCache[0] = 2;
    ASSERT_GT((0.1 - 0.35) + 0.25, 0.0);
    Training t = p.training();
    ASSERT_EQ(pairStep(t, 0, 1), 1);
    EXPECT_TRUE(sameBits(p.state.alpha[0], 0.0));
    EXPECT_EQ(p.state.alpha[1], 0.35);
    EXPECT_EQ(p.state.taskBias[0], 0.0);
}

TEST(PairStep, ResidueBelowAnInfiniteBoxStaysPositive) {
    // With C = Inf the upper rule never fires and the lower one scales with
    // the pair's multipliers: an ordinary step keeps its values.
    Problem p(pair(1, 1, -1, -1), linearKernels(), INFINITY);
    Training t = p.training();
    ASSERT_EQ(pairStep(t, 0, 1), 1);
    EXPECT_EQ(p.alphas(), (std::vector<double>{0.25, 0.25}));
}

TEST(PairStep, ErrorCachePassKeepsNonBoundErrorsOfEveryTaskCurrent) {
    // Task 1: the pair (rows 1, -1), a non-bound sample r and a bound one;
    // task 2: a non-bound sample u. Gaussian task kernel, mu = 0.5.
    KernelSetup kernels = linearKernels(0.5);
    kernels.taskKernel = {1, 1.5};
    Problem p({task({{1}, {-1}, {2}, {3}}, {1, -1, -1, 1}), task({{0.5}, {-2}}, {1, -1})}, kernels, 10);
    p.state.alpha[2] = 0.5;  // r
    p.state.alpha[4] = 0.5;  // u
    p.state.alpha[5] = 0.5;  // keeps task 2 balanced
    p.state.taskBias[1] = 0.125;
    for (int k : {2, 4, 5}) p.state.errorCache[k] = referenceDecisionValue(p, k) - p.set.labels[k];
    Training t = p.training();
    ASSERT_EQ(pairStep(t, 0, 1), 1);
    EXPECT_EQ(p.state.taskBias[1], 0.125);
    for (int k : {0, 1, 2, 4, 5}) {
        if (!isNonBound(p.state.alpha[k], p.state.C)) continue;
        EXPECT_NEAR(p.state.errorCache[k], referenceDecisionValue(p, k) - p.set.labels[k], 1e-9) << k;
    }
    EXPECT_TRUE(isNonBound(p.state.alpha[0], 10));
    EXPECT_EQ(p.state.alpha[3], 0.0);
}

}  // namespace
}  // namespace quorvel::testing
