// The fast solver: its results are optima of the dual, checked from scratch
// here (kernels, gradient and objective recomputed in plain loops, not by
// the solver's code), close to optima a general QP solver computed (their
// test labels too), the
// same bits whatever the thread count; every edge input ends, an interrupt
// stops it and a refused request leaves nothing held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "countdown.h"
#include "fast_train.h"
#include "kernel_batch.h"
#include "solver_fixture.h"
#include "test_allocator.h"

namespace quorvel::testing {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct FastResult {
    FastOutcome outcome = FastOutcome::noMemory;
    std::vector<double> alpha, bias;
    FastInfo info;
    std::size_t outstanding = 0;  // blocks still held after the call
};

// failAt and columnFailAt: the request to refuse (1-based, 0: none) of the
// working arrays and of the columns, which come from allocators of their own.
FastResult runFast(const std::vector<TaskMatrices>& tasks, const KernelSetup& kernels, double C,
                   const FastOptions& options, const StopCheck& stop = {}, std::size_t failAt = 0,
                   std::size_t columnFailAt = 0) {
    CountingAllocator counting, columns;
    columns.failAt = columnFailAt;
    const Allocator allocator = counting.allocator();
    const std::vector<TaskData> views = taskViews(tasks);
    SampleSet set;
    PerSampleArrays extras;
    FastResult result;
    if (buildSampleSet(views.data(), views.size(), BuildFor::training, allocator, set, extras) != Status::ok) {
        ADD_FAILURE() << "the sample set could not be built";
        return result;
    }
    const std::size_t before = counting.outstanding.size();
    counting.failAt = failAt == 0 ? 0 : counting.requests + failAt;
    result.alpha.assign(set.sampleCount, nan);
    result.bias.assign(tasks.size(), nan);
    result.outcome = trainFast(set, tasks.size(), kernels, C, options, stop, allocator, columns.allocator(),
                               result.alpha.data(), result.bias.data(), result.info);
    result.outstanding = counting.outstanding.size() - before + columns.outstanding.size();
    releaseSampleSet(set, allocator);
    giveBack(allocator, extras.alpha);
    giveBack(allocator, extras.errorCache);
    return result;
}

// The dual recomputed from the rows: Q by its definition with a kernel
// written out here, the gradient G = Q alpha - 1 and the objective.
struct Dual {
    std::vector<double> y;
    std::vector<int> task;
    std::vector<std::vector<double>> Q;
};

double plainKernel(const std::vector<double>& a, const std::vector<double>& b, double type, double width) {
    double s = 0.0;
    if (std::trunc(type) == 0.0) {
        for (std::size_t m = 0; m < a.size(); ++m) s += a[m] * b[m];
        return s;
    }
    for (std::size_t m = 0; m < a.size(); ++m) s += (a[m] - b[m]) * (a[m] - b[m]);
    return std::exp(-s / (2.0 * width * width));
}

Dual dualOf(const std::vector<TaskMatrices>& tasks, const Matrix& ktype, const Matrix& kwidth, double mu) {
    Dual d;
    std::vector<std::vector<double>> rows;
    for (std::size_t t = 0; t < tasks.size(); ++t) {
        for (std::size_t r = 0; r < tasks[t].X.rows; ++r) {
            std::vector<double> row(tasks[t].X.cols);
            for (std::size_t c = 0; c < row.size(); ++c) row[c] = tasks[t].X.at(r, c);
            rows.push_back(row);
            d.y.push_back(tasks[t].y.data[r]);
            d.task.push_back(static_cast<int>(t));
        }
    }
    const std::size_t n = rows.size();
    d.Q.assign(n, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < n; ++k) {
            double K = plainKernel(rows[i], rows[k], ktype.data[0], kwidth.data[0]);
            if (d.task[i] == d.task[k]) K += plainKernel(rows[i], rows[k], ktype.data[1], kwidth.data[1]) / mu;
            d.Q[i][k] = d.y[i] * d.y[k] * K;
        }
    }
    return d;
}

double objectiveOf(const Dual& d, const std::vector<double>& alpha) {
    double linear = 0.0, quadratic = 0.0;
    for (std::size_t i = 0; i < alpha.size(); ++i) {
        linear += alpha[i];
        for (std::size_t k = 0; k < alpha.size(); ++k) quadratic += alpha[i] * alpha[k] * d.Q[i][k];
    }
    return linear - 0.5 * quadratic;
}

// Checks each sample's box [0, box[i]], every task's equality constraint
// and its KKT conditions: max over I_up of -y G plus max over I_low of y G
// within tolerance.
void expectOptimal(const Dual& d, const std::vector<double>& alpha, const std::vector<double>& box,
                   double tolerance, const std::string& label) {
    const std::size_t n = alpha.size();
    std::vector<double> G(n, -1.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < n; ++k) G[i] += d.Q[i][k] * alpha[k];
    }
    const int tasks = n == 0 ? 0 : d.task.back() + 1;
    for (int t = 0; t < tasks; ++t) {
        double balance = 0.0, scale = 1.0, up = -inf, low = -inf;
        for (std::size_t i = 0; i < n; ++i) {
            if (d.task[i] != t) continue;
            ASSERT_GE(alpha[i], 0.0) << label << " sample " << i;
            ASSERT_LE(alpha[i], box[i]) << label << " sample " << i;
            balance += d.y[i] * alpha[i];
            scale += alpha[i];
            const bool upSet = d.y[i] > 0 ? alpha[i] < box[i] : alpha[i] > 0;
            const bool lowSet = d.y[i] > 0 ? alpha[i] > 0 : alpha[i] < box[i];
            if (upSet) up = std::max(up, -d.y[i] * G[i]);
            if (lowSet) low = std::max(low, d.y[i] * G[i]);
        }
        EXPECT_LE(std::abs(balance), 1e-12 * scale) << label << " task " << t + 1;
        EXPECT_LE(up + low, tolerance + 1e-9) << label << " task " << t + 1;
    }
}

// The same with one C for every sample.
void expectOptimal(const Dual& d, const std::vector<double>& alpha, double C, double tolerance,
                   const std::string& label) {
    expectOptimal(d, alpha, std::vector<double>(alpha.size(), C), tolerance, label);
}

// The six training outputs of multipliers and biases over tasks, as the
// gateways write them: support vectors above 1e-9 in sample order.
TrainedModel modelOf(const std::vector<TaskMatrices>& tasks, const std::vector<double>& alpha,
                     const std::vector<double>& bias) {
    TrainedModel m;
    m.taskBias = bias;
    std::vector<std::vector<double>> rows;
    std::size_t k = 0;
    for (std::size_t t = 0; t < tasks.size(); ++t) {
        m.dimension = static_cast<int32_t>(tasks[t].X.cols);
        for (std::size_t r = 0; r < tasks[t].X.rows; ++r, ++k) {
            if (!(alpha[k] > 1e-9)) continue;
            m.supportAlpha.push_back(alpha[k]);
            m.supportTaskIds.push_back(static_cast<double>(t + 1));
            m.supportLabels.push_back(tasks[t].y.data[r]);
            std::vector<double> row(tasks[t].X.cols);
            for (std::size_t c = 0; c < row.size(); ++c) row[c] = tasks[t].X.at(r, c);
            rows.push_back(row);
        }
    }
    m.supportCount = static_cast<int32_t>(rows.size());
    m.supportRows.assign(rows.size() * static_cast<std::size_t>(m.dimension), 0.0);
    for (std::size_t j = 0; j < rows.size(); ++j) {
        for (std::size_t c = 0; c < rows[j].size(); ++c) m.supportRows[j + c * rows.size()] = rows[j][c];
    }
    return m;
}

FastOptions withTolerance(double tolerance) {
    FastOptions options;
    options.tolerance = tolerance;
    return options;
}

struct Variant {
    const char* name;
    FastOptions options;
    double gapBound;  // largest relative objective gap to the optimum
};

std::vector<Variant> variants() {
    FastOptions noShrinking;
    noShrinking.shrinking = false;
    FastOptions twoColumns;
    twoColumns.cacheMB = 0.0;
    return {{"default", FastOptions{}, 1e-4},
            {"tolerance 1e-8", withTolerance(1e-8), 1e-9},
            {"no shrinking", noShrinking, 1e-4},
            {"two cached columns", twoColumns, 1e-4}};
}

TEST(FastTrain, ReachesTheOptimaOfAGeneralQpSolver) {
    for (const std::string& name : optimumCaseNames()) {
        const OptimumCase c = readOptimumCase(name);
        const KernelSetup kernels = kernelsFrom(c.ktype, c.kwidth, c.mu);
        const Dual dual = dualOf(c.tasks, c.ktype, c.kwidth, c.mu.data[0]);
        const double optimum = objectiveOf(dual, c.alpha.data);
        ASSERT_NEAR(optimum, c.objective, 1e-9 * std::abs(c.objective)) << name << ": the oracle itself";
        for (const Variant& v : variants()) {
            const std::string label = name + ", " + v.name;
            const FastResult r = runFast(c.tasks, kernels, c.C.data[0], v.options);
            ASSERT_EQ(r.outcome, FastOutcome::converged) << label;
            EXPECT_EQ(r.outstanding, 0u) << label;
            expectOptimal(dual, r.alpha, c.C.data[0], v.options.tolerance, label);
            const double objective = objectiveOf(dual, r.alpha);
            const double gap = (c.objective - objective) / std::abs(c.objective);
            EXPECT_LE(gap, v.gapBound) << label;
            EXPECT_GE(gap, -1e-12) << label << ": above the optimum";
            EXPECT_NEAR(r.info.objective, objective, 1e-9 * std::abs(objective)) << label;
            EXPECT_LE(r.info.maxViolation, v.options.tolerance) << label;
            EXPECT_GE(r.info.cacheHitRate, 0.0) << label;
            EXPECT_LE(r.info.cacheHitRate, 1.0) << label;
            // The test labels are the optimum's on (nearly) every sample.
            const Prediction ours = predictOnTasks(c.test, kernels, modelOf(c.tasks, r.alpha, r.bias));
            const Prediction best = predictOnTasks(c.test, kernels, modelOf(c.tasks, c.alpha.data, c.bias.data));
            std::size_t agree = 0;
            for (std::size_t k = 0; k < ours.labels.size(); ++k) agree += ours.labels[k] == best.labels[k] ? 1 : 0;
            EXPECT_GE(agree, 0.995 * static_cast<double>(ours.labels.size())) << label;
            std::printf("%-20s %-20s gap %.2e  iterations %lld  hit rate %.2f  test labels %zu of %zu\n",
                        name.c_str(), v.name, gap, static_cast<long long>(r.info.iterations), r.info.cacheHitRate,
                        agree, ours.labels.size());
        }
    }
}

// Neither the thread count nor the cache's size changes a choice or a value.
TEST(FastTrain, GivesTheSameBitsForEveryThreadCountAndCacheSize) {
    for (const std::string& name : optimumCaseNames()) {
        const OptimumCase c = readOptimumCase(name);
        const KernelSetup kernels = kernelsFrom(c.ktype, c.kwidth, c.mu);
        FastOptions options;
        options.threads = 1;
        options.pieceWork = 64;  // so that these small problems are split too
        const FastResult one = runFast(c.tasks, kernels, c.C.data[0], options);
        for (int32_t threads : {2, 3}) {
            options.threads = threads;
            const FastResult other = runFast(c.tasks, kernels, c.C.data[0], options);
            EXPECT_TRUE(sameBits(one.alpha, other.alpha)) << name << ", " << threads << " threads";
            EXPECT_TRUE(sameBits(one.bias, other.bias)) << name << ", " << threads << " threads";
            EXPECT_EQ(one.info.iterations, other.info.iterations) << name << ", " << threads << " threads";
        }
        // Pieces of a few dozen positions: jobs of two or three of them are
        // too small to wake a worker and split over the spinning ones only.
        options.threads = 3;
        options.pieceWork = 2048;
        const FastResult spinning = runFast(c.tasks, kernels, c.C.data[0], options);
        EXPECT_TRUE(sameBits(one.alpha, spinning.alpha)) << name << ", jobs over the spinning workers";
        EXPECT_TRUE(sameBits(one.bias, spinning.bias)) << name << ", jobs over the spinning workers";
        options.pieceWork = 64;
        options.threads = 1;
        options.cacheMB = 0.0;
        const FastResult twoColumns = runFast(c.tasks, kernels, c.C.data[0], options);
        EXPECT_TRUE(sameBits(one.alpha, twoColumns.alpha)) << name << ", two cached columns";
        EXPECT_TRUE(sameBits(one.bias, twoColumns.bias)) << name << ", two cached columns";
        // Nor does the cut into pieces: every job in one piece per task.
        options.cacheMB = FastOptions{}.cacheMB;
        options.pieceWork = FastOptions{}.pieceWork;
        const FastResult whole = runFast(c.tasks, kernels, c.C.data[0], options);
        EXPECT_TRUE(sameBits(one.alpha, whole.alpha)) << name << ", unsplit";
        EXPECT_TRUE(sameBits(one.bias, whole.bias)) << name << ", unsplit";
        EXPECT_EQ(one.info.iterations, whole.info.iterations) << name << ", unsplit";
    }
}

TaskMatrices twoClusters(double shift) {
    return task({{1 + shift, 1}, {2 + shift, 1.5}, {1.5 + shift, 2}, {-1 + shift, -1}, {-2 + shift, -1.5},
                 {-1.5 + shift, -2}},
                {1, 1, 1, -1, -1, -1});
}

KernelSetup gaussianKernels(double mu) {
    KernelSetup k;
    k.sharedKernel = {1, 1.0};
    k.taskKernel = {1, 1.0};
    k.mu = mu;
    return k;
}

// Two overlapping clouds of n points in d features, labels by the side of
// a plane with one in eight flipped, from a fixed linear congruential
// sequence: a problem with many free and many bound multipliers.
TaskMatrices overlappingClouds(std::size_t n, std::size_t d, uint64_t seed) {
    TaskMatrices t{Matrix{n, d, std::vector<double>(n * d)}, Matrix{n, 1, std::vector<double>(n)}};
    uint64_t state = seed;
    auto uniform = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (std::size_t r = 0; r < n; ++r) {
        double side = 0.0;
        for (std::size_t c = 0; c < d; ++c) {
            const double x = 2.0 * uniform() - 1.0;
            t.X.data[r + c * n] = x;
            side += x;
        }
        const bool flip = uniform() < 0.125;
        t.y.data[r] = (side > 0.0) != flip ? 1.0 : -1.0;
    }
    return t;
}

// One thread cuts a pair step's jobs into long pieces and runs the
// rebuild's tiles one after another; several threads cut both into pieces
// of 16 positions and run them anywhere. Over tasks of more than a long
// piece each, with a cache of a few dozen columns (so that columns are
// computed again over shrunk active sets), the bits are the same.
TEST(FastTrain, LongPiecesOnOneThreadGiveTheBitsOfShortOnesOnSeveral) {
    const std::vector<TaskMatrices> tasks = {overlappingClouds(1500, 3, 1), overlappingClouds(1300, 3, 2)};
    const KernelSetup kernels = gaussianKernels(1);
    FastOptions options;
    options.cacheMB = 1.0;
    options.threads = 1;
    const FastResult one = runFast(tasks, kernels, 1.0, options);
    ASSERT_EQ(one.outcome, FastOutcome::converged);
    options.threads = 3;
    options.pieceWork = 64;
    const FastResult several = runFast(tasks, kernels, 1.0, options);
    ASSERT_EQ(several.outcome, FastOutcome::converged);
    EXPECT_TRUE(sameBits(one.alpha, several.alpha));
    EXPECT_TRUE(sameBits(one.bias, several.bias));
    EXPECT_EQ(one.info.iterations, several.info.iterations);
    EXPECT_LT(one.info.cacheHitRate, 1.0);
}

struct EdgeInput {
    const char* name;
    std::vector<TaskMatrices> tasks;
    KernelSetup kernels;
    double C;
    FastOutcome outcome;
};

// Each ends; the NaN that mu = 0 (Kt * Inf), mu = NaN, a NaN feature or an
// Inf one under a Gaussian kernel (Inf - Inf on the diagonal) puts into the
// gradients leaves no pair to take. Under a linear kernel the Inf row's
// column is +Inf throughout, so its multiplier stays 0 at a true optimum.
std::vector<EdgeInput> edgeInputs() {
    const TaskMatrices empty{Matrix{0, 2, {}}, Matrix{0, 1, {}}};
    TaskMatrices withNaN = twoClusters(0), withInf = twoClusters(0);
    withNaN.X.data[2] = nan;
    withInf.X.data[7] = inf;
    return {
        {"SeparableWithInfiniteC", {twoClusters(0), twoClusters(0.5)}, gaussianKernels(1), inf,
         FastOutcome::converged},
        {"LinearSeparableWithInfiniteC", {twoClusters(0)}, linearKernels(), inf, FastOutcome::converged},
        {"ZeroC", {twoClusters(0)}, gaussianKernels(1), 0.0, FastOutcome::converged},
        {"EmptyOneSampleAndOneLabelTasks",
         {empty, task({{0.5, 0.5}}, {1}), task({{1, 0}, {0, 1}, {1, 1}}, {-1, -1, -1}), twoClusters(0)},
         gaussianKernels(1), 10, FastOutcome::converged},
        {"MuZero", {twoClusters(0)}, gaussianKernels(0), 1, FastOutcome::iterationLimitReached},
        {"MuNaN", {twoClusters(0)}, gaussianKernels(nan), 1, FastOutcome::iterationLimitReached},
        {"NaNFeature", {withNaN}, gaussianKernels(1), 1, FastOutcome::iterationLimitReached},
        {"InfFeatureGaussian", {withInf}, gaussianKernels(1), 1, FastOutcome::iterationLimitReached},
        {"InfFeatureLinear", {withInf}, linearKernels(), 1, FastOutcome::converged},
        {"MuNegative", {twoClusters(0), twoClusters(1)}, gaussianKernels(-2), 1, FastOutcome::converged},
    };
}

Matrix row(std::initializer_list<double> values) { return Matrix{1, values.size(), values}; }

TEST(FastTrain, EveryEdgeInputEnds) {
    FastOptions options;
    options.maxIterations = 20000;
    for (const EdgeInput& e : edgeInputs()) {
        const FastResult r = runFast(e.tasks, e.kernels, e.C, options);
        EXPECT_EQ(r.outcome, e.outcome) << e.name;
        EXPECT_EQ(r.outstanding, 0u) << e.name;
        if (r.outcome != FastOutcome::converged) continue;
        const Matrix ktype = row({static_cast<double>(e.kernels.sharedKernel.kernelType),
                                  static_cast<double>(e.kernels.taskKernel.kernelType)});
        const Matrix kwidth = row({e.kernels.sharedKernel.width, e.kernels.taskKernel.width});
        expectOptimal(dualOf(e.tasks, ktype, kwidth, e.kernels.mu), r.alpha, e.C, options.tolerance, e.name);
        for (double b : r.bias) EXPECT_TRUE(std::isfinite(b)) << e.name;
    }
}

TEST(FastTrain, OnlyZeroIsFeasibleInTasksWithOneLabelAndTheEmptyTaskKeepsBiasZero) {
    const EdgeInput e = edgeInputs()[3];
    const FastResult r = runFast(e.tasks, e.kernels, e.C, FastOptions{});
    ASSERT_EQ(r.outcome, FastOutcome::converged);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(r.alpha[k], 0.0) << "sample " << k;
    EXPECT_EQ(r.bias[0], 0.0);
    // The one-sample task sees only +1, the three-sample task only -1.
    EXPECT_GT(r.bias[1], 0.0);
    EXPECT_LT(r.bias[2], 0.0);
}

TEST(FastTrain, ZeroCLeavesEveryMultiplierAtZero) {
    const FastResult r = runFast({twoClusters(0)}, gaussianKernels(1), 0.0, FastOptions{});
    ASSERT_EQ(r.outcome, FastOutcome::converged);
    for (double a : r.alpha) EXPECT_EQ(a, 0.0);
}

TEST(FastTrain, StopsWhenTheHostAsks) {
    const OptimumCase c = readOptimumCase(optimumCaseNames().front());
    for (int stopAt : {1, 5}) {
        Countdown countdown{0, stopAt};
        const FastResult r =
            runFast(c.tasks, kernelsFrom(c.ktype, c.kwidth, c.mu), c.C.data[0], FastOptions{}, countdown.check());
        EXPECT_EQ(r.outcome, FastOutcome::stopped) << stopAt;
        EXPECT_EQ(countdown.polls, stopAt);
        EXPECT_EQ(r.info.iterations, stopAt - 1);
        EXPECT_EQ(r.outstanding, 0u);
    }
}

// The AVX2 lanes and the portable loops (the scans, the kernel columns)
// give the same bits: on the optimum problems, split on the team and whole,
// and on the edge inputs whose gradients hold NaN.
TEST(FastTrain, GivesTheSameBitsOnBothKernelPaths) {
    if (useKernelPath(KernelPath::avx2) != KernelPath::avx2) GTEST_SKIP() << "no AVX2 on this processor";
    auto expectBothPathsAlike = [](const std::vector<TaskMatrices>& tasks, const KernelSetup& kernels, double C,
                                   const FastOptions& options, const std::string& label) {
        const FastResult lanes = runFast(tasks, kernels, C, options);
        useKernelPath(KernelPath::portable);
        const FastResult loops = runFast(tasks, kernels, C, options);
        useKernelPath(KernelPath::avx2);
        EXPECT_EQ(lanes.outcome, loops.outcome) << label;
        EXPECT_TRUE(sameBits(lanes.alpha, loops.alpha)) << label;
        EXPECT_TRUE(sameBits(lanes.bias, loops.bias)) << label;
        EXPECT_EQ(lanes.info.iterations, loops.info.iterations) << label;
    };
    FastOptions split;
    split.threads = 3;
    split.pieceWork = 64;
    for (const std::string& name : optimumCaseNames()) {
        const OptimumCase c = readOptimumCase(name);
        const KernelSetup kernels = kernelsFrom(c.ktype, c.kwidth, c.mu);
        expectBothPathsAlike(c.tasks, kernels, c.C.data[0], FastOptions{}, name);
        expectBothPathsAlike(c.tasks, kernels, c.C.data[0], split, name + ", split");
    }
    FastOptions limited;
    limited.maxIterations = 20000;
    for (const EdgeInput& e : edgeInputs()) expectBothPathsAlike(e.tasks, e.kernels, e.C, limited, e.name);
}

TEST(FastTrain, ARefusedRequestEndsWithNoMemoryAndNothingHeld) {
    const std::vector<TaskMatrices> tasks{twoClusters(0), twoClusters(1)};
    const FastResult whole = runFast(tasks, gaussianKernels(1), 1.0, FastOptions{});
    ASSERT_EQ(whole.outcome, FastOutcome::converged);
    std::size_t refused = 0;
    for (std::size_t k = 1;; ++k) {
        const FastResult r = runFast(tasks, gaussianKernels(1), 1.0, FastOptions{}, {}, k);
        if (r.outcome == FastOutcome::converged) {
            EXPECT_TRUE(sameBits(r.alpha, whole.alpha));
            break;
        }
        EXPECT_EQ(r.outcome, FastOutcome::noMemory) << "request " << k;
        EXPECT_EQ(r.outstanding, 0u) << "request " << k;
        ++refused;
    }
    EXPECT_GE(refused, 2u);  // the solver's arrays and the cache
}

// The columns' own memory: the first two columns, then a slab of the others
// when the cache first needs a third. A refusal of any ends training the
// same way.
TEST(FastTrain, ARefusedColumnBlockEndsWithNoMemoryAndNothingHeld) {
    const std::vector<TaskMatrices> tasks{twoClusters(0), twoClusters(1)};
    const FastResult whole = runFast(tasks, gaussianKernels(1), 1.0, FastOptions{});
    ASSERT_EQ(whole.outcome, FastOutcome::converged);
    for (std::size_t k = 1; k <= 3; ++k) {
        const FastResult r = runFast(tasks, gaussianKernels(1), 1.0, FastOptions{}, {}, 0, k);
        EXPECT_EQ(r.outcome, FastOutcome::noMemory) << "column request " << k;
        EXPECT_EQ(r.outstanding, 0u) << "column request " << k;
    }
    const FastResult fourth = runFast(tasks, gaussianKernels(1), 1.0, FastOptions{}, {}, 0, 4);
    EXPECT_EQ(fourth.outcome, FastOutcome::converged);  // three blocks are all the cache asks for here
    EXPECT_TRUE(sameBits(fourth.alpha, whole.alpha));
}

// Sample weights. Integer weights 1 to 3 spread over the samples, so that a
// weighted problem has a twin in which each sample is given w times.
std::vector<double> integerWeights(std::size_t n) {
    std::vector<double> w(n);
    for (std::size_t k = 0; k < n; ++k) w[k] = 1.0 + static_cast<double>((k * 7 + k / 5) % 3);
    return w;
}

std::size_t sampleCount(const std::vector<TaskMatrices>& tasks) {
    std::size_t n = 0;
    for (const TaskMatrices& t : tasks) n += t.X.rows;
    return n;
}

// Each sample k of tasks given weights[k] times, the copies after it in its
// task; where[k] is its first copy.
std::vector<TaskMatrices> duplicated(const std::vector<TaskMatrices>& tasks, const std::vector<double>& weights,
                                     std::vector<std::size_t>& where) {
    std::vector<TaskMatrices> out;
    std::size_t k = 0, placed = 0;
    for (const TaskMatrices& t : tasks) {
        std::vector<std::size_t> source;
        for (std::size_t r = 0; r < t.X.rows; ++r, ++k) {
            where.push_back(placed);
            for (int copy = 0; copy < static_cast<int>(weights[k]); ++copy, ++placed) source.push_back(r);
        }
        TaskMatrices d{Matrix{source.size(), t.X.cols, {}}, Matrix{source.size(), 1, {}}};
        d.X.data.resize(source.size() * t.X.cols);
        for (std::size_t r = 0; r < source.size(); ++r) {
            for (std::size_t c = 0; c < t.X.cols; ++c) d.X.data[r + c * source.size()] = t.X.at(source[r], c);
            d.y.data.push_back(t.y.data[source[r]]);
        }
        out.push_back(d);
    }
    return out;
}

// f(x) = sum_i alpha_i y_i (Ks + [same task] Kt / mu) + b_t of every test
// row, task by task, in plain loops.
std::vector<double> decisionValues(const std::vector<TaskMatrices>& tasks, const std::vector<double>& alpha,
                                   const std::vector<double>& bias, const std::vector<TaskMatrices>& test,
                                   const Matrix& ktype, const Matrix& kwidth, double mu) {
    auto rowOf = [](const TaskMatrices& t, std::size_t r) {
        std::vector<double> row(t.X.cols);
        for (std::size_t c = 0; c < row.size(); ++c) row[c] = t.X.at(r, c);
        return row;
    };
    std::vector<double> values;
    for (std::size_t s = 0; s < test.size(); ++s) {
        for (std::size_t q = 0; q < test[s].X.rows; ++q) {
            const std::vector<double> x = rowOf(test[s], q);
            double f = bias[s];
            std::size_t k = 0;
            for (std::size_t t = 0; t < tasks.size(); ++t) {
                for (std::size_t r = 0; r < tasks[t].X.rows; ++r, ++k) {
                    if (alpha[k] == 0.0) continue;
                    const std::vector<double> xi = rowOf(tasks[t], r);
                    double K = plainKernel(xi, x, ktype.data[0], kwidth.data[0]);
                    if (t == s) K += plainKernel(xi, x, ktype.data[1], kwidth.data[1]) / mu;
                    f += alpha[k] * tasks[t].y.data[r] * K;
                }
            }
            values.push_back(f);
        }
    }
    return values;
}

// Weights of 1 are no weights: the same steps, the same bits.
TEST(FastWeights, WeightsOfOneGiveTheBitsOfNoWeights) {
    for (const std::string& name : optimumCaseNames()) {
        const OptimumCase c = readOptimumCase(name);
        const KernelSetup kernels = kernelsFrom(c.ktype, c.kwidth, c.mu);
        const std::vector<double> ones(sampleCount(c.tasks), 1.0);
        for (const Variant& v : variants()) {
            FastOptions weighted = v.options;
            weighted.weights = ones.data();
            const FastResult plain = runFast(c.tasks, kernels, c.C.data[0], v.options);
            const FastResult r = runFast(c.tasks, kernels, c.C.data[0], weighted);
            EXPECT_TRUE(sameBits(plain.alpha, r.alpha)) << name << ", " << v.name;
            EXPECT_TRUE(sameBits(plain.bias, r.bias)) << name << ", " << v.name;
            EXPECT_EQ(plain.info.iterations, r.info.iterations) << name << ", " << v.name;
        }
    }
}

// A weight of w on a sample poses the problem of that sample given w times:
// the same optimal objective and decision values. Each side is checked
// optimal in its own terms first, its gradient recomputed here, each
// weighted multiplier within its own box C w_k.
TEST(FastWeights, AWeightOfWIsTheSampleGivenWTimes) {
    for (const std::string& name : optimumCaseNames()) {
        const OptimumCase c = readOptimumCase(name);
        const KernelSetup kernels = kernelsFrom(c.ktype, c.kwidth, c.mu);
        const double C = c.C.data[0];
        const std::vector<double> weights = integerWeights(sampleCount(c.tasks));
        std::vector<std::size_t> where;
        const std::vector<TaskMatrices> twin = duplicated(c.tasks, weights, where);
        for (bool shrinking : {true, false}) {
            const std::string label = name + (shrinking ? "" : ", no shrinking");
            FastOptions options = withTolerance(1e-8);
            options.shrinking = shrinking;
            const FastResult copies = runFast(twin, kernels, C, options);
            options.weights = weights.data();
            const FastResult r = runFast(c.tasks, kernels, C, options);
            ASSERT_EQ(r.outcome, FastOutcome::converged) << label;
            ASSERT_EQ(copies.outcome, FastOutcome::converged) << label;
            EXPECT_EQ(r.outstanding, 0u) << label;
            std::vector<double> box(weights.size());
            for (std::size_t k = 0; k < box.size(); ++k) box[k] = C * weights[k];
            const Dual dual = dualOf(c.tasks, c.ktype, c.kwidth, c.mu.data[0]);
            expectOptimal(dual, r.alpha, box, options.tolerance, label + ", weighted");
            expectOptimal(dualOf(twin, c.ktype, c.kwidth, c.mu.data[0]), copies.alpha, C, options.tolerance,
                          label + ", copies");
            const double objective = objectiveOf(dual, r.alpha);
            EXPECT_NEAR(r.info.objective, objective, 1e-9 * std::abs(objective)) << label;
            const double gap = (objective - copies.info.objective) / std::abs(copies.info.objective);
            EXPECT_LE(std::abs(gap), 1e-9) << label;
            // The copies' multipliers, summed, are a solution of the weighted problem.
            std::vector<double> summed(weights.size(), 0.0);
            for (std::size_t k = 0; k < weights.size(); ++k) {
                for (int copy = 0; copy < static_cast<int>(weights[k]); ++copy) {
                    summed[k] += copies.alpha[where[k] + copy];
                }
            }
            EXPECT_NEAR(objectiveOf(dual, summed), objective, 1e-9 * std::abs(objective)) << label;
            const std::vector<double> ours =
                decisionValues(c.tasks, r.alpha, r.bias, c.test, c.ktype, c.kwidth, c.mu.data[0]);
            const std::vector<double> theirs =
                decisionValues(twin, copies.alpha, copies.bias, c.test, c.ktype, c.kwidth, c.mu.data[0]);
            double largest = 0.0;
            for (std::size_t q = 0; q < ours.size(); ++q) largest = std::max(largest, std::abs(ours[q] - theirs[q]));
            EXPECT_LE(largest, 1e-5) << label;
            std::printf("%-20s %-14s objective gap %.2e  decision values within %.2e  iterations %lld / %lld\n",
                        name.c_str(), shrinking ? "shrinking" : "no shrinking", gap, largest,
                        static_cast<long long>(r.info.iterations), static_cast<long long>(copies.info.iterations));
        }
    }
}

// Weights that are not whole numbers, on the team and whole: an optimum
// within every sample's own box, the same bits for every thread count.
TEST(FastWeights, FractionalWeightsReachAnOptimumWithTheSameBitsOnEveryThreadCount) {
    std::size_t atTheirBound = 0;  // multipliers at a box other than C, over all problems
    for (const std::string& name : optimumCaseNames()) {
        const OptimumCase c = readOptimumCase(name);
        const KernelSetup kernels = kernelsFrom(c.ktype, c.kwidth, c.mu);
        const double C = c.C.data[0];
        std::vector<double> weights(sampleCount(c.tasks));
        for (std::size_t k = 0; k < weights.size(); ++k) weights[k] = 0.05 + 0.37 * static_cast<double>(k % 11);
        FastOptions options = withTolerance(1e-6);
        options.weights = weights.data();
        options.threads = 1;
        const FastResult one = runFast(c.tasks, kernels, C, options);
        ASSERT_EQ(one.outcome, FastOutcome::converged) << name;
        std::vector<double> box(weights.size());
        for (std::size_t k = 0; k < box.size(); ++k) box[k] = C * weights[k];
        expectOptimal(dualOf(c.tasks, c.ktype, c.kwidth, c.mu.data[0]), one.alpha, box, options.tolerance, name);
        for (std::size_t k = 0; k < box.size(); ++k) atTheirBound += one.alpha[k] == box[k] && box[k] != C ? 1 : 0;
        options.threads = 3;
        options.pieceWork = 64;
        const FastResult split = runFast(c.tasks, kernels, C, options);
        EXPECT_TRUE(sameBits(one.alpha, split.alpha)) << name;
        EXPECT_TRUE(sameBits(one.bias, split.bias)) << name;
    }
    EXPECT_GT(atTheirBound, 100u) << "the boxes of their own were hardly reached";
}

}  // namespace
}  // namespace quorvel::testing
