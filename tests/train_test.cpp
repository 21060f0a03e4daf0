// The training driver and model extraction, and what a trained state holds.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core_fixture.h"
#include "solver_fixture.h"
#include "train.h"

namespace quorvel::testing {
namespace {

// Two tasks with no rows must still end as converged, and each must still get its own bias.
TEST(Train, NoSamplesGivesNoSupportVectorsAndZeroBiases) {
    Problem p({task({}, {}), task({}, {})}, linearKernels(), 1);
    Training t = p.training();
    EXPECT_EQ(trainModel(t), TrainOutcome::converged);
    EXPECT_EQ(countSupportVectors(p.set, p.state), 0);
    EXPECT_EQ(p.biases(), (std::vector<double>{0, 0}));
}

// With C = 0 the box [0, C] holds only 0, so no multiplier can take another value.
TEST(Train, ZeroBoxEndsAfterOneSweep) {
    Problem p({task({{1}, {-1}}, {1, -1})}, linearKernels(), 0);
    Training t = p.training();
    EXPECT_EQ(trainModel(t), TrainOutcome::converged);
    EXPECT_EQ(countSupportVectors(p.set, p.state), 0);
    EXPECT_EQ(p.state.taskBias[0], 0.0);
}

TEST(Extract, SupportThresholdIsStrictAndBoundMultipliersCount) {
    Problem p({task({{1, 10}, {2, 20}, {3, 30}, {4, 40}}, {1, -1, 1, -1})}, linearKernels(), 5);
    // 1e-9 sits on the threshold and is left out, 2e-9 is just over it, and 5 equals C yet still
    // counts, which leaves the second and third samples.
    const double alphas[] = {1e-9, 2e-9, 5, 0};
    for (int k = 0; k < 4; ++k) p.state.alpha[k] = alphas[k];
    p.state.taskBias[0] = -0.5;
    ASSERT_EQ(countSupportVectors(p.set, p.state), 2);
    double alpha[2], ids[2], bias[1], rows[4], labels[2];
    extractModel(p.set, p.state, {alpha, ids, bias, rows, labels, 2});
    EXPECT_EQ(std::vector<double>(alpha, alpha + 2), (std::vector<double>{2e-9, 5}));
    EXPECT_EQ(std::vector<double>(rows, rows + 4), (std::vector<double>{2, 3, 20, 30}));  // column-major
    EXPECT_EQ(std::vector<double>(labels, labels + 2), (std::vector<double>{-1, 1}));
    EXPECT_EQ(bias[0], -0.5);
}

// Generated problems of a few tasks, reproducible from the seed.
std::vector<TaskMatrices> randomTasks(std::mt19937_64& random, int taskCount, int d) {
    // The generator is shared by reference, so successive calls continue one stream. The standard
    // does not fix how distributions draw, so another standard library may give other problems
    // from the same seed.
    std::normal_distribution<double> normal;
    std::uniform_int_distribution<int> size(0, 25);
    std::vector<TaskMatrices> tasks;
    for (int t = 0; t < taskCount; ++t) {
        TaskMatrices task;
        // May be 0, so a task without samples turns up among the others.
        const std::size_t m = size(random);
        task.X = {m, static_cast<std::size_t>(d), std::vector<double>(m * d)};
        task.y = {m, 1, std::vector<double>(m)};
        // Weight of every feature after the first, drawn per task: the tasks agree on the first
        // feature and differ in the rest.
        const double shift = normal(random);
        for (std::size_t j = 0; j < m; ++j) {
            double score = 0;
            for (int f = 0; f < d; ++f) {
                const double v = normal(random);
                task.X.data[j + f * m] = v;
                score += v * (f == 0 ? 1.0 : shift);
            }
            // The noise flips some labels near the boundary, so the classes need not be separable.
            task.y.data[j] = score + 0.5 * normal(random) > 0 ? 1 : -1;
        }
        tasks.push_back(task);
    }
    return tasks;
}

TEST(Train, TrainedStateHoldsTheSolverGuarantees) {
    std::mt19937_64 random(2026);
    for (int trial = 0; trial < 24; ++trial) {
        KernelSetup kernels;
        // The remainders vary the settings at different rates: trial 6 has first fields 0 and 1,
        // mu 0.5, C 3, one task and three features.
        kernels.sharedKernel = {trial % 2, 1.3};
        kernels.taskKernel = {(trial / 2) % 2, 0.8};
        kernels.mu = trial % 3 == 0 ? 0.5 : 2.0;
        const double C = trial % 4 == 0 ? 0.1 : 3.0;
        Problem p(randomTasks(random, 1 + trial % 3, 1 + trial % 4), kernels, C);
        Training t = p.training();
        ASSERT_EQ(trainModel(t), TrainOutcome::converged);
        std::vector<double> balance(p.state.taskCount, 0.0);
        for (uint32_t k = 0; k < p.set.sampleCount; ++k) {
            const double a = p.state.alpha[k];
            EXPECT_TRUE(a >= 0 && a <= C) << "trial " << trial << " sample " << k;
            // Task ids start at 1, the balance slots at 0.
            balance[p.set.taskIds[k] - 1] += p.set.labels[k] * a;
            // The cached error, decision value minus label, is checked only for multipliers that
            // isNonBound accepts.
            if (isNonBound(a, C)) {
                const double fresh = referenceDecisionValue(p, k) - p.set.labels[k];
                EXPECT_NEAR(p.state.errorCache[k], fresh, 1e-9 * (1 + C)) << "trial " << trial;
            }
        }
        // Each task has its own bias, so label times multiplier must sum to zero per task, not
        // just overall.
        for (double sum : balance) EXPECT_NEAR(sum, 0.0, 1e-9 * (1 + C)) << "trial " << trial;
    }
}

TEST(Train, SupportVectorsComeOutGroupedByTaskInRowOrder) {
    std::mt19937_64 random(11);
    const std::vector<TaskMatrices> tasks = randomTasks(random, 2, 3);
    const TrainedModel model = trainOnTasks(tasks, linearKernels(), 1);
    ASSERT_GT(model.supportCount, 0);
    // Every support row is a training row, found in ascending sample order.
    std::size_t task = 0, row = 0;
    const std::size_t n = model.supportCount;
    for (std::size_t r = 0; r < n; ++r) {
        bool found = false;
        // The cursor over task and row never moves back, so a support vector out of order runs it
        // off the end and stays unfound.
        while (!found && task < tasks.size()) {
            const Matrix& X = tasks[task].X;
            if (row >= X.rows) {
                ++task;
                row = 0;
                continue;
            }
            found = model.supportTaskIds[r] == static_cast<double>(task + 1) &&
                    model.supportLabels[r] == tasks[task].y.data[row];
            // Compared exactly, so rows must come out unchanged; feature f of vector r lies at r +
            // f * n.
            for (std::size_t f = 0; found && f < X.cols; ++f) found = model.supportRows[r + f * n] == X.at(row, f);
            // Steps past a match too, so one training row cannot account for two support vectors.
            ++row;
        }
        EXPECT_TRUE(found) << "support vector " << r;
    }
}

TEST(Train, AStopRequestEndsTrainingEarly) {
    int polls = 0;
    auto stopAtOnce = [](void* context) {
        ++*static_cast<int*>(context);
        return true;
    };
    Problem p({task({{1}, {-1}, {2}}, {1, -1, 1})}, linearKernels(), 1);
    Training t = p.training();
    t.stop = {stopAtOnce, &polls};
    EXPECT_EQ(trainModel(t), TrainOutcome::stopped);
    // The first poll already asks to stop, so a second one would mean training went on regardless.
    EXPECT_EQ(polls, 1);
}

}  // namespace
}  // namespace quorvel::testing
