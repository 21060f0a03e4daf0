// The grid solver: every cell of a cross-validated grid against an
// independent training of the fast solver on the same fold (objective,
// held-out decision values recomputed here from the rows, the best cell),
// the same bits for every thread count and for a budget too small for the
// whole matrices, an interrupt and a refused request.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "countdown.h"
#include "fast_train.h"
#include "grid_search.h"
#include "test_allocator.h"

namespace quorvel::testing {
namespace {

// Tasks sharing most of one rule with a twist each and some labels flipped,
// so that cells leave bound multipliers and free ones.
std::vector<TaskMatrices> gridTasks(int32_t taskCount, int32_t rowsPerTask, int32_t d) {
    // The generator is a local with a fixed start, so equal arguments give equal rows and labels
    // on each call. The tests rely on this when they build the cases again. The unsigned product
    // wraps modulo 2^64, which the step depends on.
    uint64_t state = 12345;
    auto uniform = [&]() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps the upper 53 bits and divides by 2^53, so the value is exact in a double and lies
        // in [0, 1), with 1 itself excluded.
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    std::vector<TaskMatrices> tasks;
    for (int32_t t = 0; t < taskCount; ++t) {
        // Tasks differ in length, for example 40, 43 and 46 rows for rowsPerTask 40, so an index
        // that takes one length for all tasks would land on the wrong row.
        const auto m = static_cast<std::size_t>(rowsPerTask + 3 * t);
        TaskMatrices task;
        task.X = {m, static_cast<std::size_t>(d), std::vector<double>(m * d)};
        task.y = {m, 1, std::vector<double>(m)};
        for (std::size_t i = 0; i < m; ++i) {
            double score = 0.0;
            for (int32_t f = 0; f < d; ++f) {
                const double x = 2.0 * uniform() - 1.0;
                task.X.data[i + f * m] = x;
                // Task t weights feature t % d by 1.5, and odd features count with factor -0.5.
                // With d = 4, task 1 scores x0 - 0.75 x1 + x2 - 0.5 x3.
                score += (f == t % d ? 1.5 : 1.0) * x * (f % 2 == 0 ? 1.0 : -0.5);
            }
            // Drawn after the features of the row, so the order of draws is part of the data:
            // moving this line changes every row after the first.
            const bool flip = uniform() < 0.08;
            // The inequality acts as an exclusive or: a flip turns the label of the rule around,
            // and a score of exactly 0 counts as the negative side before the flip.
            task.y.data[i] = (score > 0.0) != flip ? 1.0 : -1.0;
        }
        tasks.push_back(std::move(task));
    }
    return tasks;
}

// The shared kernel applies to every pair of rows. The task kernel is added for pairs of the same
// task and divided by mu, as trainFold spells out. Cs and mus keep the order given here, and cells
// are indexed by position in them, not by value.
struct GridCase {
    std::string name;
    std::vector<TaskMatrices> tasks;
    KernelSpec shared, task;
    std::vector<double> Cs, mus;
    int32_t foldCount;
};

// The first case lists its C values unsorted (10, 0.1, 1), so results must come back in the order
// of the request, whatever order the cells are solved in. It has 3 * 2 * 4 = 24 cells over 129
// samples.
std::vector<GridCase> gridCases() {
    return {
        {"TwoGaussianWidths", gridTasks(3, 40, 4), {1, 1.0}, {1, 2.0}, {10.0, 0.1, 1.0}, {0.5, 4.0}, 4},
        {"OneKernel", gridTasks(2, 50, 3), {1, 1.5}, {1, 1.5}, {0.3, 3.0, 30.0}, {1.0}, 3},
        {"GaussianAndLinear", gridTasks(3, 30, 3), {1, 1.2}, {0, 1.0}, {0.5, 5.0}, {0.2, 2.0, 20.0}, 3},
    };
}

// Folds 1 .. K in turn; every seventh row in no fold.
std::vector<int32_t> foldsOf(const SampleSet& set, int32_t foldCount) {
    std::vector<int32_t> folds(set.sampleCount);
    // With 4 folds, samples 0 to 7 get folds 1, 2, 3, 4, 1, 2, 0, 4. A row of fold 0 takes part in
    // neither training nor testing.
    for (uint32_t k = 0; k < set.sampleCount; ++k) folds[k] = k % 7 == 6 ? 0 : static_cast<int32_t>(k % foldCount) + 1;
    return folds;
}

// Results of one run, first index fastest: objective and iterations by C, mu, fold; wrong by C,
// mu, fold, task; tested by fold, task; decision by C, mu, sample.
struct GridRun {
    GridOutcome outcome = GridOutcome::noMemory;
    std::vector<double> wrong, tested, objective, iterations, decision;
    bool whole = false;
    std::size_t outstanding = 0;
};

// Owns a sample set together with the allocator it came from. The destructor body runs before the
// members are destroyed, so the allocator is still alive when the arrays go back to it.
struct Built {
    CountingAllocator counting;
    std::vector<TaskData> views;
    SampleSet set;
    PerSampleArrays extras;
    // The check must be an EXPECT: the fatal ASSERT forms return from the function, which a
    // constructor does not allow.
    explicit Built(const std::vector<TaskMatrices>& tasks) : views(taskViews(tasks)) {
        EXPECT_EQ(buildSampleSet(views.data(), views.size(), BuildFor::prediction, counting.allocator(), set, extras),
                  Status::ok);
    }
    ~Built() {
        giveBack(counting.allocator(), extras.predictedLabels);
        releaseSampleSet(set, counting.allocator());
    }
};

GridRun runGrid(const GridCase& c, const GridOptions& options, const StopCheck& stop = {}, std::size_t failAt = 0) {
    Built built(c.tasks);
    const std::vector<int32_t> folds = foldsOf(built.set, c.foldCount);
    // A second allocator, apart from the one inside Built, so failAt and outstanding concern the
    // requests of solveGrid alone and not those of the sample set.
    CountingAllocator counting;
    counting.failAt = failAt;
    const std::size_t cells = c.Cs.size() * c.mus.size() * static_cast<std::size_t>(c.foldCount);
    GridRun run;
    // No count can be -1, so an entry of wrong or tested that the solver leaves unwritten shows up
    // in the comparisons. For the first case the sizes are 72 for wrong, 12 for tested and 6 * 129
    // = 774 for decision.
    run.wrong.assign(cells * c.tasks.size(), -1.0);
    run.tested.assign(static_cast<std::size_t>(c.foldCount) * c.tasks.size(), -1.0);
    run.objective.assign(cells, -1.0);
    run.iterations.assign(cells, -1.0);
    run.decision.assign(c.Cs.size() * c.mus.size() * built.set.sampleCount, -1.0);
    GridResults results;
    // These are plain pointers into the vectors of run, so the vectors must keep their size until
    // solveGrid has returned.
    results.wrong = run.wrong.data();
    results.tested = run.tested.data();
    results.objective = run.objective.data();
    results.iterations = run.iterations.data();
    results.decision = run.decision.data();
    run.outcome = solveGrid(built.set, c.tasks.size(), c.shared, c.task, c.Cs.data(),
                            static_cast<int32_t>(c.Cs.size()), c.mus.data(), static_cast<int32_t>(c.mus.size()),
                            folds.data(), c.foldCount, options, stop, GridProgress{}, counting.allocator(), results);
    run.whole = results.wholeKernels;
    run.outstanding = counting.outstanding.size();
    return run;
}

// Computes one kernel value straight from two rows, sharing no code with the solvers. Type 0 is
// the dot product, any other type the Gaussian: a squared distance of 2 at width 1 gives exp(-1),
// about 0.368. Both matrices need the same number of columns.
double plainKernel(const Matrix& A, std::size_t a, const Matrix& B, std::size_t b, const KernelSpec& kernel) {
    double s = 0.0;
    for (std::size_t m = 0; m < A.cols; ++m) {
        const double u = A.at(a, m), v = B.at(b, m);
        s += kernel.kernelType == 0 ? u * v : (u - v) * (u - v);
    }
    return kernel.kernelType == 0 ? s : std::exp(-s / (2.0 * kernel.width * kernel.width));
}

// One fold's training by the fast solver, cold, and the held-out decision
// values of its model computed here from the rows.
struct Independent {
    double objective = 0.0;
    // NaN fails every EXPECT_NEAR, so reading a sample outside the fold by mistake cannot pass
    // unnoticed.
    std::vector<double> decision;  // per sample of the fold, NaN elsewhere
};

// f is the fold number counted from 1, as in folds, while the callers' fold index starts at 0.
// Training rows are copied into matrices of their own, so the fast solver sees an ordinary
// training problem without any notion of folds.
Independent trainFold(const GridCase& c, const std::vector<int32_t>& folds, int32_t f, double C, double mu,
                      double tolerance) {
    std::vector<TaskMatrices> train(c.tasks.size());
    std::vector<std::vector<std::size_t>> rowsOf(c.tasks.size());
    std::size_t k = 0;
    for (std::size_t t = 0; t < c.tasks.size(); ++t) {
        const Matrix& X = c.tasks[t].X;
        for (std::size_t i = 0; i < X.rows; ++i, ++k) {
            // k runs through all rows task by task, the order of folds. The second condition
            // leaves out the rows of fold 0, which would otherwise enter each training.
            if (folds[k] != f && folds[k] > 0) rowsOf[t].push_back(i);
        }
        const std::size_t m = rowsOf[t].size();
        train[t].X = {m, X.cols, std::vector<double>(m * X.cols)};
        train[t].y = {m, 1, std::vector<double>(m)};
        for (std::size_t r = 0; r < m; ++r) {
            for (std::size_t col = 0; col < X.cols; ++col) train[t].X.data[r + col * m] = X.at(rowsOf[t][r], col);
            train[t].y.data[r] = c.tasks[t].y.data[rowsOf[t][r]];
        }
    }
    Built built(train);
    KernelSetup kernels;
    kernels.sharedKernel = c.shared;
    kernels.taskKernel = c.task;
    kernels.mu = mu;
    FastOptions options;
    options.tolerance = tolerance;
    options.threads = 1;
    std::vector<double> alpha(built.set.sampleCount), bias(c.tasks.size());
    FastInfo info;
    EXPECT_EQ(trainFast(built.set, c.tasks.size(), kernels, C, options, StopCheck{}, alpha.data(), bias.data(), info),
              FastOutcome::converged);
    Independent result{info.objective, std::vector<double>(folds.size(), std::numeric_limits<double>::quiet_NaN())};
    k = 0;
    for (std::size_t t = 0; t < c.tasks.size(); ++t) {
        for (std::size_t h = 0; h < c.tasks[t].X.rows; ++h, ++k) {
            if (folds[k] != f) continue;
            double value = 0.0;
            // s restarts for each held-out row and walks the training rows task by task, in step
            // with alpha. It must advance for rows of other tasks too, since they contribute
            // through the shared kernel.
            std::size_t s = 0;
            for (std::size_t u = 0; u < train.size(); ++u) {
                for (std::size_t r = 0; r < train[u].X.rows; ++r, ++s) {
                    const double ay = alpha[s] * train[u].y.data[r];
                    value += plainKernel(c.tasks[t].X, h, train[u].X, r, c.shared) * ay;
                    // A row of the same task adds its task kernel over mu. With alpha * y = 0.5,
                    // shared value 0.8, task value 0.6 and mu = 2 the pair gives 0.4 + 0.15 =
                    // 0.55.
                    if (u == t) value += plainKernel(c.tasks[t].X, h, train[u].X, r, c.task) * ay / mu;
                }
            }
            result.decision[k] = value + bias[t];
        }
    }
    return result;
}

// The first cell (C fastest, then mu) of the fewest errors over all folds.
std::size_t bestCell(const std::vector<double>& wrongPerCell) {
    std::size_t best = 0;
    for (std::size_t q = 1; q < wrongPerCell.size(); ++q) {
        // The strict comparison keeps the earlier cell on a tie: errors {3, 1, 1} give cell 1.
        if (wrongPerCell[q] < wrongPerCell[best]) best = q;
    }
    return best;
}

TEST(GridSearch, EveryCellIsTheOptimumOfAnIndependentTraining) {
    constexpr double tolerance = 1e-4;
    for (const GridCase& c : gridCases()) {
        // 0 leaves both switches off, 1 sets chainAlongMu and 2 sets cellUnits. However the cells
        // are grouped, each must reach the same optimum.
        for (int32_t units : {0, 1, 2}) {
            GridOptions options;
            options.tolerance = tolerance;
            options.threads = 2;
            options.chainAlongMu = units == 1;
            options.cellUnits = units == 2;
            const GridRun run = runGrid(c, options);
            const std::string label = c.name + (units == 1 ? ", chained along mu" : units == 2 ? ", a unit per cell" : "");
            ASSERT_EQ(run.outcome, GridOutcome::converged) << label;
            EXPECT_TRUE(run.whole) << label;
            Built built(c.tasks);
            const std::vector<int32_t> folds = foldsOf(built.set, c.foldCount);
            const std::size_t Cs = c.Cs.size(), mus = c.mus.size(), K = c.foldCount, T = c.tasks.size();
            std::vector<double> gridWrong(Cs * mus, 0.0), coldWrong(Cs * mus, 0.0);
            std::size_t agree = 0, compared = 0;
            for (std::size_t m = 0; m < mus; ++m) {
                for (std::size_t ci = 0; ci < Cs; ++ci) {
                    for (std::size_t f = 0; f < K; ++f) {
                        const Independent cold = trainFold(c, folds, static_cast<int32_t>(f + 1), c.Cs[ci], c.mus[m],
                                                           tolerance);
                        // With 3 C values and 2 mu values, C index 1, mu index 1 and fold index 2
                        // give 1 + 3 * (1 + 2 * 2) = 16.
                        const std::size_t cell = ci + Cs * (m + mus * f);
                        // Both meet the stopping rule: their objectives are
                        // within the tolerance's reach of each other.
                        EXPECT_NEAR(run.objective[cell], cold.objective, 1e-3 * std::max(1.0, std::fabs(cold.objective)))
                            << label << " C " << c.Cs[ci] << " mu " << c.mus[m] << " fold " << f + 1;
                        for (std::size_t t = 0; t < T; ++t) gridWrong[ci + Cs * m] += run.wrong[cell + Cs * mus * K * t];
                        for (std::size_t k = 0; k < folds.size(); ++k) {
                            if (folds[k] != static_cast<int32_t>(f + 1)) continue;
                            // No fold index is needed: a sample is held out in one fold at most,
                            // so it has one decision value per C and mu.
                            const double grid = run.decision[ci + Cs * (m + mus * k)];
                            const double y = built.set.labels[k];
                            EXPECT_NEAR(grid, cold.decision[k], 1e-2) << label << " sample " << k << " C " << c.Cs[ci] << " mu " << c.mus[m] << " fold " << f + 1;
                            ++compared;
                            agree += (grid > 0.0) == (cold.decision[k] > 0.0);
                            // A decision value of exactly 0 counts as no error for either label.
                            coldWrong[ci + Cs * m] += (cold.decision[k] > 0.0 && y < 0.0) || (cold.decision[k] < 0.0 && y > 0.0);
                        }
                    }
                }
            }
            // A decision value close to 0 may change sign within the allowed difference, so one
            // sample in a hundred may disagree.
            EXPECT_GE(static_cast<double>(agree), 0.99 * static_cast<double>(compared)) << label;
            EXPECT_EQ(bestCell(gridWrong), bestCell(coldWrong)) << label;
            for (std::size_t f = 0; f < K; ++f) {
                for (std::size_t t = 0; t < T; ++t) {
                    double held = 0.0;
                    for (std::size_t k = 0; k < folds.size(); ++k) {
                        // The comparison adds 0 or 1. Both fold and task ids count from 1, hence
                        // the + 1 on each index.
                        held += folds[k] == static_cast<int32_t>(f + 1) && built.set.taskIds[k] == static_cast<int32_t>(t + 1);
                    }
                    EXPECT_EQ(run.tested[f + K * t], held) << label;
                }
            }
        }
    }
}

TEST(GridSearch, GivesTheSameBitsForEveryThreadCountAndBudget) {
    for (const GridCase& c : gridCases()) {
        GridOptions options;
        options.threads = 1;
        options.roundWork = 5000;  // many rounds, cut anywhere
        const GridRun one = runGrid(c, options);
        ASSERT_EQ(one.outcome, GridOutcome::converged) << c.name;
        ASSERT_TRUE(one.whole) << c.name;
        struct Variant {
            int32_t threads;
            double cacheMB;
            int64_t roundWork;
        };
        // A budget of nothing leaves two columns per lane: every row is
        // computed again and again, with the same bits.
        for (const Variant v : {Variant{2, 1000.0, 5000}, Variant{3, 1000.0, 1 << 22}, Variant{1, 0.0, 5000},
                                Variant{3, 0.0, 700}, Variant{2, 0.01, 1 << 22}}) {
            // options is reused between variants, so all three fields are set each time; otherwise
            // one variant would leak into the next.
            options.threads = v.threads;
            options.cacheMB = v.cacheMB;
            options.roundWork = v.roundWork;
            const GridRun other = runGrid(c, options);
            const std::string label = c.name + ", " + std::to_string(v.threads) + " threads, " +
                                      std::to_string(v.cacheMB) + " MB, rounds of " + std::to_string(v.roundWork);
            ASSERT_EQ(other.outcome, GridOutcome::converged) << label;
            // The budgets in use are 1000, 0.01 and 0 MB, so the threshold of 0.5 separates those
            // expected to hold the whole matrices from the rest.
            EXPECT_EQ(other.whole, v.cacheMB > 0.5) << label;
            EXPECT_TRUE(sameBits(one.objective, other.objective)) << label;
            EXPECT_TRUE(sameBits(one.decision, other.decision)) << label;
            EXPECT_EQ(one.wrong, other.wrong) << label;
            // Equal iteration counts show that the solver took equally many steps, not just that
            // it ended at the same values.
            EXPECT_EQ(one.iterations, other.iterations) << label;
        }
    }
}

TEST(GridSearch, StopsWhenTheHostAsks) {
    const GridCase c = gridCases().front();
    for (int stopAt : {1, 2, 6}) {
        Countdown countdown{0, stopAt};
        GridOptions options;
        options.threads = 2;
        options.roundWork = 2000;
        const GridRun run = runGrid(c, options, countdown.check());
        EXPECT_EQ(run.outcome, GridOutcome::stopped) << stopAt;
        // Equality asks for two things: the solver polls often enough to reach stopAt before it
        // converges, and it does not poll again once told to stop.
        EXPECT_EQ(countdown.polls, stopAt);
        EXPECT_EQ(run.outstanding, 0u) << stopAt;
    }
}

TEST(GridSearch, ARefusedRequestEndsWithNoMemoryAndNothingHeld) {
    const GridCase c = gridCases().front();
    GridOptions options;
    options.threads = 2;
    // Refuses the first request, then the second, and so on. The loop ends when failAt lies past
    // the last request and the run converges; the limit of 200 turns a run that never converges
    // into a failure instead of an endless loop.
    for (std::size_t failAt = 1;; ++failAt) {
        const GridRun run = runGrid(c, options, StopCheck{}, failAt);
        // Stands before the break so that the converged run is checked for leftovers as well.
        EXPECT_EQ(run.outstanding, 0u) << failAt;
        if (run.outcome == GridOutcome::converged) break;
        EXPECT_EQ(run.outcome, GridOutcome::noMemory) << failAt;
        ASSERT_LT(failAt, 200u);
    }
}

}  // namespace
}  // namespace quorvel::testing
