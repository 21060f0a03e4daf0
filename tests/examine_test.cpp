// The sample examination: the optimality test and the partner searches.
#include <gtest/gtest.h>

#include "examine.h"
#include "solver_fixture.h"

namespace quorvel::testing {
namespace {

TEST(TaskBlock, BoundedByTheNeighbouringTasksAndTheEnds) {
    Problem p({task({{0}, {0}}, {1, -1}), task({}, {}), task({{0}, {0}, {0}}, {1, -1, 1})}, linearKernels(), 1);
    const struct {
        int k, first, last;
    } cases[] = {{0, 0, 1}, {1, 0, 1}, {2, 2, 4}, {3, 2, 4}, {4, 2, 4}};
    for (const auto& c : cases) {
        const TaskBlock b = taskBlockOf(p.set, c.k);
        EXPECT_EQ(b.first, c.first) << c.k;
        EXPECT_EQ(b.last, c.last) << c.k;
    }
}

TEST(Examine, SamplesWithinTheToleranceAreLeftAlone) {
    // Sample 0 has label +1, so its residual r = E * y is its error. Each
    // case satisfies the conditions: nothing is tried, nothing changes.
    const struct {
        const char* what;
        double alpha, error;
    } cases[] = {
        {"r equal to -tolerance", 0.5, -kktTolerance},
        {"r equal to +tolerance", 0.5, kktTolerance},
        {"alpha at C with r below -tolerance", 1.0, -0.5},
        {"alpha at 0 with r above +tolerance", 0.0, 0.5},
    };
    for (const auto& c : cases) {
        Problem p({task({{1}, {-1}, {2}}, {1, -1, -1})}, linearKernels(), 1);
        p.state.alpha[0] = c.alpha;
        p.state.errorCache[0] = c.error;
        // A bound sample's error is fresh: 2 * alpha + bias - 1 for row 1.
        p.state.taskBias[0] = c.error - (2 * c.alpha - 1);
        const auto before = p.alphas();
        Training t = p.training();
        EXPECT_EQ(examineSample(t, 0), 0) << c.what;
        EXPECT_EQ(p.alphas(), before) << c.what;
    }
}

TEST(Examine, ASingleSampleTaskNeverPairsAcrossTasks) {
    // Task 1 has one violating sample; task 2 could pair with anyone.
    Problem p({task({{1}}, {1}), task({{1}, {-1}}, {1, -1})}, linearKernels(), 10);
    Training t = p.training();
    EXPECT_EQ(examineSample(t, 0), 0);
    EXPECT_EQ(p.alphas(), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(p.biases(), (std::vector<double>{0, 0}));
    EXPECT_EQ(examineSample(t, 1), 1);  // within task 2 a partner exists
    EXPECT_EQ(p.state.alpha[0], 0.0);
}

TEST(Examine, InitialStateTriesTheBlockFromItsFirstSample) {
    // Nothing is non-bound at the start, so the block scan runs from task 2's
    // first sample: sample 1 shares sample 3's label (an empty segment), and
    // sample 2 is the first partner that succeeds.
    Problem p({task({{5}}, {1}), task({{1}, {-1}, {1}, {-1}}, {-1, 1, -1, 1})}, linearKernels(), 10);
    Training t = p.training();
    ASSERT_EQ(examineSample(t, 3), 1);
    EXPECT_EQ(p.alphas(), (std::vector<double>{0, 0, 0.25, 0.25, 0}));
}

TEST(Examine, HeuristicPrefersTheLargestGapAndTheLowerIndexOnTies) {
    // Every sample is non-bound; the heuristic tries the one whose cached
    // error lies farthest from E_0 = -1 (the lower index on a tie), and
    // that step succeeds, so no other sample changes.
    const struct {
        double error1, error2, error3;
        int chosen;
    } cases[] = {{1.0, 1.0, 0.5, 1}, {0.5, 1.0, 0.25, 2}, {0.25, 0.5, 1.0, 3}};
    for (const auto& c : cases) {
        Problem p({task({{0}, {1}, {2}, {3}}, {-1, 1, 1, 1})}, linearKernels(), 10);
        for (int k = 1; k <= 3; ++k) p.state.alpha[k] = 1;
        p.state.alpha[0] = 3;
        p.state.errorCache[0] = -1;  // r = 1 > tolerance with alpha > 0
        p.state.errorCache[1] = c.error1;
        p.state.errorCache[2] = c.error2;
        p.state.errorCache[3] = c.error3;
        const auto before = p.alphas();
        Training t = p.training();
        ASSERT_EQ(examineSample(t, 0), 1);
        for (int k = 1; k <= 3; ++k) {
            EXPECT_EQ(p.state.alpha[k] != before[k], k == c.chosen) << "sample " << k;
        }
    }
}

}  // namespace
}  // namespace quorvel::testing
