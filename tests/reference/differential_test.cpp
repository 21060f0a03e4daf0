// The fast core against the literal model, bit for bit, on generated
// problems: whole trainings (every multiplier, bias and live cached error,
// the six outputs, predictions on training and test rows), single pair steps
// and examinations from scattered states, and predictions under arbitrary
// models. Every test runs on the processor's vector unit and on the
// portable path, which must agree bit for bit as well, and with 1, 2 and 3
// threads, the team told to split work of any size so that even these
// small problems run every threaded pass.
// QUORVEL_DIFFERENTIAL_TRIALS raises the number of generated problems for a
// longer local run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <tuple>

#include "core_fixture.h"
#include "errors_ahead.h"
#include "examine.h"
#include "gaussian_check.h"
#include "kernel_batch.h"
#include "linear_bound.h"
#include "literal_model.h"
#include "pair_step.h"
#include "predict.h"
#include "random_problems.h"
#include "scratch.h"
#include "solver_run.h"
#include "solver_fixture.h"
#include "train.h"

namespace quorvel::testing {
namespace {

int trials(int usual) {
    const char* text = std::getenv("QUORVEL_DIFFERENTIAL_TRIALS");
    return text != nullptr ? std::atoi(text) : usual;
}

// Trainings that would not end (C = Inf on inseparable data, NaN kernels)
// stop at this many successful steps, in both implementations alike.
constexpr int64_t stepLimit = 3000;

// The bits of a double, every NaN as one. Where two different NaNs meet
// (a NaN feature and an infinity minus an infinity, say) the sign and
// payload of the result depend on the order in which the compiler puts the
// operands of a commutative operation, in the literal form as much as in
// the fast one; no build can promise those bits, so they are not compared.
uint64_t valueBits(double v) {
    if (std::isnan(v)) return 0x7FF8000000000000ull;
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

bool sameValue(double a, double b) { return valueBits(a) == valueBits(b); }

bool sameValues(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!sameValue(a[i], b[i])) return false;
    }
    return true;
}

// Everything of a solver state that the algorithm can ever read, as bits:
// multipliers, biases, and the cached errors of non-bound samples.
std::vector<uint64_t> visibleState(const Problem& p) {
    std::vector<uint64_t> bits;
    auto add = [&](double v) { bits.push_back(valueBits(v)); };
    for (uint32_t k = 0; k < p.set.sampleCount; ++k) {
        add(p.state.alpha[k]);
        if (isNonBound(p.state.alpha[k], p.state.C)) add(p.state.errorCache[k]);
    }
    for (std::size_t t = 0; t < p.state.taskCount; ++t) add(p.state.taskBias[t]);
    return bits;
}

TrainedModel extracted(const Problem& p) {
    TrainedModel m;
    m.supportCount = countSupportVectors(p.set, p.state);
    m.dimension = p.set.dimension;
    const std::size_t n = static_cast<std::size_t>(m.supportCount);
    m.supportAlpha.resize(n);
    m.supportTaskIds.resize(n);
    m.supportRows.resize(n * static_cast<std::size_t>(p.set.dimension));
    m.supportLabels.resize(n);
    m.taskBias.resize(p.state.taskCount);
    extractModel(p.set, p.state,
                 {m.supportAlpha.data(), m.supportTaskIds.data(), m.taskBias.data(), m.supportRows.data(),
                  m.supportLabels.data(), m.supportCount});
    return m;
}

// A Model view of host-form outputs, with the rows made sample-major.
struct ModelView {
    std::vector<int32_t> taskIds;
    std::vector<std::vector<double>> rows;
    std::vector<const double*> rowRefs;
    Model model;

    explicit ModelView(const TrainedModel& m) {
        const std::size_t n = static_cast<std::size_t>(m.supportCount);
        rows.assign(n, std::vector<double>(static_cast<std::size_t>(m.dimension)));
        for (std::size_t j = 0; j < n; ++j) {
            taskIds.push_back(static_cast<int32_t>(m.supportTaskIds[j]));
            for (int32_t f = 0; f < m.dimension; ++f) rows[j][f] = m.supportRows[j + f * n];
            rowRefs.push_back(rows[j].data());
        }
        model = {m.supportAlpha.data(), taskIds.data(), m.taskBias.data(), rowRefs.data(),
                 m.supportLabels.data(), m.supportCount, m.dimension};
    }
};

// Predicts the tasks with the core and with the literal model; both must
// give the same labels and the same error rate, bit for bit.
void expectSamePredictions(const std::vector<TaskMatrices>& tasks, const KernelSetup& kernels, const Model& model,
                           const std::string& what, int32_t threads) {
    Problem test(tasks, kernels, 0);  // only its sample set is used
    const std::size_t n = test.set.sampleCount;
    std::vector<int32_t> fast(n + 1, 7), literal(n + 1, 7);
    const double fastRate = predictLabels(test.set, kernels, model, fast.data(), threads, 1);
    const double literalRate = reference::predictLabels(test.set, kernels, model, literal.data());
    EXPECT_EQ(fast, literal) << what;
    EXPECT_TRUE(sameValue(fastRate, literalRate)) << what << ": " << fastRate << " vs " << literalRate;
    // The decision values, four rows at a time, on the same threads, against
    // the literal value of each row alone; their signs are the labels.
    std::vector<double> values(n + 1, 7.0);
    decisionValues(test.set, kernels, model, values.data(), threads, 1);
    EXPECT_EQ(values[n], 7.0) << what << ": a value past the last row was written";
    for (std::size_t i = 0; i < n; ++i) {
        const double expected = reference::predictionValue(test.set.rows[i], test.set.taskIds[i], kernels, model);
        ASSERT_TRUE(sameValue(values[i], expected)) << what << ", row " << i << ": " << values[i] << " vs " << expected;
        EXPECT_EQ(fast[i], values[i] > 0 ? 1 : -1) << what << ", row " << i;
    }
    // The labels and rate of a call that forms the values anyway.
    std::vector<int32_t> ofValues(n + 1, 7);
    const double rateOfValues = labelsOfValues(test.set, values.data(), ofValues.data());
    EXPECT_EQ(ofValues, literal) << what;
    EXPECT_TRUE(sameValue(rateOfValues, literalRate)) << what << ": " << rateOfValues << " vs " << literalRate;
}

// Runs a test on one kernel path with a thread count and restores the
// processor's choice.
class Differential : public ::testing::TestWithParam<std::tuple<KernelPath, int32_t>> {
protected:
    void SetUp() override { useKernelPath(std::get<0>(GetParam())); }
    void TearDown() override { useKernelPath(KernelPath::avx2); }
    int32_t threads() const { return std::get<1>(GetParam()); }
    // The core's training record, on the test's threads, every piece split.
    Training threaded(Problem& p) const {
        Training t = p.training();
        t.threads = threads();
        t.pieceWork = 1;
        return t;
    }
};

// A whole training of r by the core on the given threads (every piece
// split, or pieces of at least pieceWork) and by the literal model: the
// same outcome, state, model and predictions.
void expectSameTraining(const RandomProblem& r, int32_t threads, int64_t pieceWork = 1) {
    Problem fast(r.tasks, r.kernels, r.C);
    Problem literal(r.tasks, r.kernels, r.C);
    Training fastTraining = fast.training();
    fastTraining.threads = threads;
    fastTraining.pieceWork = pieceWork;
    Training literalTraining = literal.training();
    const TrainOutcome fastOutcome = trainModel(fastTraining, stepLimit);
    const TrainOutcome literalOutcome = reference::trainModel(literalTraining, stepLimit);
    ASSERT_EQ(fastOutcome, literalOutcome) << r.description;
    ASSERT_EQ(visibleState(fast), visibleState(literal)) << r.description;

    const TrainedModel a = extracted(fast), b = extracted(literal);
    EXPECT_EQ(a.supportCount, b.supportCount) << r.description;
    EXPECT_TRUE(sameValues(a.supportAlpha, b.supportAlpha)) << r.description;
    EXPECT_TRUE(sameValues(a.supportTaskIds, b.supportTaskIds)) << r.description;
    EXPECT_TRUE(sameValues(a.taskBias, b.taskBias)) << r.description;
    EXPECT_TRUE(sameValues(a.supportRows, b.supportRows)) << r.description;
    EXPECT_TRUE(sameValues(a.supportLabels, b.supportLabels)) << r.description;

    const ModelView view(a);
    expectSamePredictions(r.tasks, r.kernels, view.model, r.description + ", on the training rows", threads);
    expectSamePredictions(r.test, r.kernels, view.model, r.description + ", on the test rows", threads);
}

TEST_P(Differential, TrainingMatchesTheLiteralModelBitForBit) {
    const int count = trials(1000);
    for (int trial = 0; trial < count; ++trial) expectSameTraining(randomProblem(1000 + trial), threads());
}

TEST_P(Differential, TrainingInCoarserPiecesMatchesTheLiteralModel) {
    // Least work of a few kernel values to a few hundred: the error-cache
    // pass is split in pieces of a quarter of it or in one per thread, the
    // enclosures ahead are formed or not.
    const int count = trials(200);
    for (const int64_t pieceWork : {300, 1200, 5000}) {
        for (int trial = 0; trial < count; ++trial) {
            expectSameTraining(randomProblem(160000 + trial), threads(), pieceWork);
        }
    }
}

TEST_P(Differential, TrainingInLongPiecesMatchesTheLiteralModel) {
    // Hundreds of noisy samples, most of them non-bound: the pass runs in
    // pieces of about a hundred, in which early on dozens of errors break
    // the conditions, more than a piece lists.
    std::mt19937_64 random(4242);
    std::normal_distribution<double> normal;
    for (const double C : {10.0, 1000.0}) {
        RandomProblem r;
        TaskMatrices task;
        const std::size_t n = 500;
        task.X = {n, 2, std::vector<double>(2 * n)};
        task.y = {n, 1, std::vector<double>(n)};
        for (std::size_t i = 0; i < n; ++i) {
            task.X.data[i] = normal(random);
            task.X.data[i + n] = normal(random);
            task.y.data[i] = task.X.data[i] + 0.8 * normal(random) > 0 ? 1.0 : -1.0;
        }
        r.tasks = {task, task};
        r.test = {task};
        r.kernels.sharedKernel = {1, 0.5};
        r.kernels.taskKernel = {1, 0.5};
        r.kernels.mu = 2;
        r.C = C;
        r.description = "500 noisy samples in two tasks, C = " + std::to_string(C);
        expectSameTraining(r, threads(), 20800);
    }
}

TEST_P(Differential, TrainingWithoutScratchMatchesTheLiteralModel) {
    // When the scratch cannot be had, no bit set, enclosure or kept sum:
    // the slower path gives the same bits.
    const int count = trials(300);
    scratchRefused() = true;
    for (int trial = 0; trial < count; ++trial) expectSameTraining(randomProblem(130000 + trial), threads());
    scratchRefused() = false;
}

// A state somewhere along a training: each multiplier at 0, at C or in
// between, errors and biases of any size. Returns false when the problem
// has no sample.
bool scatterState(std::mt19937_64& random, Problem& p) {
    if (p.set.sampleCount == 0) return false;
    std::normal_distribution<double> normal;
    std::uniform_int_distribution<int> where(0, 3);
    const double C = p.state.C;
    for (uint32_t k = 0; k < p.set.sampleCount; ++k) {
        const int w = where(random);
        const double inside = std::isfinite(C) ? C * std::uniform_real_distribution<double>(0, 1)(random)
                                               : std::fabs(normal(random)) * 5;
        p.state.alpha[k] = w == 0 ? 0.0 : w == 1 ? C : inside;
        p.state.errorCache[k] = normal(random);
    }
    for (std::size_t t = 0; t < p.state.taskCount; ++t) p.state.taskBias[t] = normal(random);
    return true;
}

void copyState(const Problem& from, Problem& to) {
    std::copy(from.state.alpha, from.state.alpha + from.set.sampleCount, to.state.alpha);
    std::copy(from.state.errorCache, from.state.errorCache + from.set.sampleCount, to.state.errorCache);
    std::copy(from.state.taskBias, from.state.taskBias + from.state.taskCount, to.state.taskBias);
}

// check(random, r, scattered, other) on generated problems with a positive
// C: scattered in a state somewhere along a training, other with the same
// samples in the state a problem is built with.
template <typename Check>
void onScatteredStates(int trialCount, int firstSeed, uint64_t stateSeed, Check&& check) {
    std::mt19937_64 random(stateSeed);
    for (int trial = 0; trial < trialCount; ++trial) {
        RandomProblem r = randomProblem(firstSeed + trial);
        if (!(r.C > 0)) r.C = 1;
        Problem scattered(r.tasks, r.kernels, r.C);
        Problem other(r.tasks, r.kernels, r.C);
        if (!scatterState(random, scattered)) continue;
        check(random, r, scattered, other);
    }
}

TEST_P(Differential, PartnersANonBoundScanPassesOverFailTheLiteralPairStep) {
    // Errors of scattered states near a few values, apart by 1e-7 to 1e-1,
    // so that many attempts make too little progress and some come close
    // to the minimum. From every start, each non-bound partner the scan
    // passes over fails the literal model's pair step.
    std::uniform_real_distribution<double> decade(-7, -1);
    const double values[3] = {-0.5, 0.0, 0.5};
    int64_t passedOver = 0;
    onScatteredStates(trials(300), 230000, 59, [&](std::mt19937_64& random, const RandomProblem& r, Problem& p,
                                                   Problem& literal) {
        const uint32_t n = p.set.sampleCount;
        for (uint32_t k = 0; k < n; ++k) p.state.errorCache[k] = values[random() % 3] + std::pow(10.0, decade(random));
        Training t = p.training();
        SolverRun run(t, true);
        if (!run.haveBits) return;
        copyState(p, literal);
        Training lt = literal.training();
        for (uint32_t k = 0; k < n; ++k) {
            const auto e = static_cast<int32_t>(k);
            if (!isNonBound(p.state.alpha[k], p.state.C)) continue;
            ExaminedSample examined(e, runError(run, e));
            startScan(examined, PartnerScan::nonBound, runBlock(run, e));
            for (int32_t q = examined.block.first; q <= examined.block.last;) {
                const int32_t hopeful = firstHopefulPartner(run, examined, q);
                ASSERT_GE(hopeful, q) << r.description;
                for (int32_t i = q; i < hopeful; ++i) {
                    if (i == e || !isNonBound(p.state.alpha[i], p.state.C)) continue;
                    ++passedOver;
                    if (reference::pairStep(lt, e, i) == 0) continue;
                    ADD_FAILURE() << r.description << ": the scan of " << e << " passed over " << i
                                  << ", whose step succeeds";
                    copyState(p, literal);
                }
                q = hopeful + 1;
            }
        }
    });
    EXPECT_GT(passedOver, 0);
}

TEST_P(Differential, SolverStepsFromScatteredStatesMatchTheLiteralModel) {
    onScatteredStates(trials(300), 50000, 77, [this](std::mt19937_64& random, const RandomProblem& r,
                                                     Problem& literal, Problem& fast) {
        const int32_t n = static_cast<int32_t>(literal.set.sampleCount);
        const int32_t k = std::uniform_int_distribution<int32_t>(0, n - 1)(random);
        const TaskBlock block = taskBlockOf(literal.set, k);
        const int32_t partner = std::uniform_int_distribution<int32_t>(block.first, block.last)(random);
        Training ft = threaded(fast), lt = literal.training();

        copyState(literal, fast);
        EXPECT_TRUE(sameValue(sampleError(ft, k), reference::sampleError(lt, k))) << r.description;
        EXPECT_TRUE(sameValue(decisionValue(ft, k), reference::decisionValue(lt, k))) << r.description;

        EXPECT_EQ(pairStep(ft, k, partner), reference::pairStep(lt, k, partner)) << r.description;
        EXPECT_EQ(visibleState(fast), visibleState(literal)) << r.description << ", pair " << k << " " << partner;

        copyState(literal, fast);
        EXPECT_EQ(examineSample(ft, k), reference::examineSample(lt, k)) << r.description;
        EXPECT_EQ(visibleState(fast), visibleState(literal)) << r.description << ", examining " << k;

        // Training on from there, multipliers off the constraint and all.
        copyState(literal, fast);
        EXPECT_EQ(trainModel(ft, 200), reference::trainModel(lt, 200)) << r.description;
        EXPECT_EQ(visibleState(fast), visibleState(literal)) << r.description << ", training on";
    });
}

// The run's list of non-bound samples is the set of them in ascending
// order, and the copies of their errors are their cache entries bit for bit.
void expectNonBoundListHolds(const SolverRun& run, const std::string& where) {
    const SolverState& state = run.training.state;
    int32_t position = 0;
    for (uint32_t k = 0; k < run.training.set.sampleCount; ++k) {
        if (!isNonBound(state.alpha[k], state.C)) continue;
        ASSERT_LT(position, run.bits.nonBoundCount) << where;
        ASSERT_EQ(run.bits.nonBoundList[position], static_cast<int32_t>(k)) << where;
        ASSERT_TRUE(sameValue(run.bits.nonBoundErrors[position], state.errorCache[k])) << where << ", sample " << k;
        ++position;
    }
    EXPECT_EQ(position, run.bits.nonBoundCount) << where;
}

// The errors of the samples of a block, as bits.
std::vector<uint64_t> blockErrors(const Problem& p, const TaskBlock& block) {
    std::vector<uint64_t> bits;
    for (int32_t k = block.first; k <= block.last; ++k) {
        if (isNonBound(p.state.alpha[k], p.state.C)) bits.push_back(valueBits(p.state.errorCache[k]));
    }
    return bits;
}

TEST_P(Differential, TheRunsBookkeepingFollowsEveryStep) {
    // From scattered states, whose non-bound samples hold errors from the
    // start, two sweeps of examinations in one run, every pass split,
    // beside the literal model's: each gives the same answer; after each
    // step the list of non-bound samples and the copies of their errors
    // hold, and the step's own block holds the literal errors; once the
    // steps kept for the other blocks are made, every error does.
    const int count = trials(100);
    std::mt19937_64 random(91);
    int64_t steps = 0, examinationsWithStepsKept = 0;
    for (int trial = 0; trial < count; ++trial) {
        RandomProblem r = randomProblem(180000 + trial);
        if (!(r.C > 0)) r.C = 1;
        Problem fast(r.tasks, r.kernels, r.C);
        Problem literal(r.tasks, r.kernels, r.C);
        if (!scatterState(random, literal)) continue;
        copyState(literal, fast);
        Training ft = threaded(fast), lt = literal.training();
        ThreadTeam team(threads(), 1);
        SolverRun run(ft, true);
        run.team = &team;
        if (!run.haveBits) continue;
        expectNonBoundListHolds(run, r.description + ", at the start");
        for (int sweep = 0; sweep < 2; ++sweep) {
            for (uint32_t i = 0; i < fast.set.sampleCount; ++i) {
                const auto k = static_cast<int32_t>(i);
                const std::string where = r.description + ", examining " + std::to_string(k);
                const int32_t changed = examineInRun(run, k);
                ASSERT_EQ(changed, reference::examineSample(lt, k)) << where;
                if (run.deferred.count > 0) ++examinationsWithStepsKept;
                if (changed == 0) continue;
                ++steps;
                expectNonBoundListHolds(run, where);
                const TaskBlock block = taskBlockOf(fast.set, k);
                ASSERT_EQ(blockErrors(fast, block), blockErrors(literal, block)) << where;
            }
        }
        catchUpAllErrors(run);
        EXPECT_EQ(visibleState(fast), visibleState(literal)) << r.description;
    }
    EXPECT_GT(steps, count);  // held to it after steps, not only at the start
    EXPECT_GT(examinationsWithStepsKept, 0);  // some problems had several tasks and steps in them
}

// A positive, finite C (enclosures need one) and every row times scale.
void enclosable(RandomProblem& r, double scale) {
    if (!(r.C > 0) || !std::isfinite(r.C)) r.C = 5;
    for (auto& t : r.tasks) {
        for (double& v : t.X.data) v *= scale;
    }
}

// Every fourth trial: rows of 1e155, whose dot products overflow to inf,
// under multipliers of 1e-300 or less, whose primal vectors stay small. The
// exact error is then inf or NaN and no interval may claim to hold it.
constexpr double hugeRows = 1e155;
double enclosureScale(int trial, double large) {
    return trial % 4 == 3 ? hugeRows : trial % 3 == 0 ? large : trial % 3 == 1 ? 1e-3 : 1.0;
}
void shrinkMultipliersUnderHugeRows(Problem& p, double scale) {
    if (scale != hugeRows) return;
    for (uint32_t k = 0; k < p.set.sampleCount; ++k) p.state.alpha[k] *= 1e-300;
}

TEST(LinearBound, EnclosesTheErrorTheLiteralModelComputes) {
    // Scattered states of linear problems, rows of every scale (to 1e8,
    // where sums cancel badly, and to 1e155, where they overflow): the
    // interval holds the literal error of every sample, bit for bit.
    const int count = trials(300);
    std::mt19937_64 random(31);
    for (int trial = 0; trial < count; ++trial) {
        RandomProblem r = randomProblem(70000 + trial);
        r.kernels.sharedKernel.kernelType = 0;
        r.kernels.taskKernel.kernelType = 0;
        const double scale = enclosureScale(trial, 1e8);
        enclosable(r, scale);
        Problem p(r.tasks, r.kernels, r.C);
        if (!scatterState(random, p)) continue;
        shrinkMultipliersUnderHugeRows(p, scale);
        Training t = p.training();
        LinearBound bound;
        prepareLinearBound(bound, t);
        if (!bound.usable) continue;  // a non-finite feature or label
        for (uint32_t k = 0; k < p.set.sampleCount; ++k) {
            const int32_t i = static_cast<int32_t>(k);
            double lo, hi;
            if (!enclosedError(bound, t, i, lo, hi)) continue;
            const double exact = reference::decisionValue(t, i) - p.set.labels[i];
            EXPECT_TRUE(lo <= exact && exact <= hi) << r.description << ", sample " << k << ": " << exact
                                                    << " outside [" << lo << ", " << hi << "]";
        }
    }
}

// check(r, p) on scattered states of generated problems with a Gaussian
// kernel in either term (widths and kinds mixed, tasks of any size), rows
// of several scales.
template <typename Check>
void onGaussianScatteredStates(int firstSeed, uint64_t stateSeed, Check&& check) {
    const int count = trials(300);
    std::mt19937_64 random(stateSeed);
    for (int trial = 0; trial < count; ++trial) {
        RandomProblem r = randomProblem(firstSeed + trial);
        if (isLinear(r.kernels.sharedKernel) && isLinear(r.kernels.taskKernel)) {
            (trial % 2 == 0 ? r.kernels.sharedKernel : r.kernels.taskKernel).kernelType = 1;
        }
        const double scale = enclosureScale(trial, 1e4);
        enclosable(r, scale);
        Problem p(r.tasks, r.kernels, r.C);
        if (!scatterState(random, p)) continue;
        shrinkMultipliersUnderHugeRows(p, scale);
        check(r, p);
    }
}

TEST_P(Differential, GaussianCheckEnclosesTheErrorTheLiteralModelComputes) {
    // The interval holds the literal error of every bound sample, and the
    // exact error formed from the kept sums is the literal one bit for bit.
    onGaussianScatteredStates(110000, 41, [](const RandomProblem& r, Problem& p) {
        Training t = p.training();
        SolverRun run(t, true);
        for (uint32_t k = 0; k < p.set.sampleCount; ++k) {
            const int32_t i = static_cast<int32_t>(k);
            double lo, hi;
            if (!enclosedErrorGaussian(run, i, lo, hi)) continue;
            const double exact = reference::decisionValue(t, i) - p.set.labels[i];
            EXPECT_TRUE(lo <= exact && exact <= hi) << r.description << ", sample " << k << ": " << exact
                                                    << " outside [" << lo << ", " << hi << "]";
            rememberEnclosedError(run, i);
            EXPECT_TRUE(sameValue(p.state.errorCache[i], exact)) << r.description << ", sample " << k;
        }
    });
}

TEST_P(Differential, GaussianIntervalsCarriedAcrossStepsHoldTheError) {
    // Examinations make steps in one run; between them a random quarter of
    // the bound samples' intervals are carried to the current state (so
    // that some cross several steps, some none) and the samples without
    // one get a fresh one. Every interval carried holds the literal error.
    int64_t carried = 0, acrossSeveral = 0;
    std::mt19937_64 pick(53);
    onGaussianScatteredStates(190000, 47, [&](const RandomProblem& r, Problem& p) {
        Training t = p.training();
        SolverRun run(t, true);
        if (!run.gaussian.usable) return;
        GaussianCheck& check = run.gaussian;
        const auto n = static_cast<int32_t>(p.set.sampleCount);
        for (int32_t examined = 0; examined < 2 * n; ++examined) {
            for (int32_t i = 0; i < n; ++i) {
                if (!worthEnclosing(run, i)) continue;
                double lo, hi;
                const int64_t formed = check.intervalEpoch[i];
                if (formed < 0) {
                    enclosedErrorGaussian(run, i, lo, hi);
                    continue;
                }
                if (formed == check.epoch || pick() % 4 != 0 || !carryInterval(run, i)) continue;
                ++carried;
                acrossSeveral += check.epoch - formed > 1 ? 1 : 0;
                const double exact = reference::decisionValue(t, i) - p.set.labels[i];
                EXPECT_TRUE(check.intervalLo[i] <= exact && exact <= check.intervalHi[i])
                    << r.description << ", sample " << i << " carried across " << check.epoch - formed
                    << " steps: " << exact << " outside [" << check.intervalLo[i] << ", " << check.intervalHi[i]
                    << "]";
            }
            examineInRun(run, examined % n);
        }
    });
    EXPECT_GT(acrossSeveral, 0);
    EXPECT_GT(carried, acrossSeveral);
}

TEST_P(Differential, GaussianEnclosuresComputedAheadAreTheOnesEachExaminationForms) {
    // A full sweep's enclosures computed ahead on the team (every piece
    // split) are bit for bit the ones each sample's own check forms, and
    // leave no memo; a bound sample's exact error split over the team is
    // the literal model's bit for bit. On one thread nothing is computed
    // ahead, nor split.
    int64_t onTeamCount = 0;
    onGaussianScatteredStates(150000, 43, [&](const RandomProblem& r, Problem& p) {
        Training t = p.training();
        const uint32_t n = p.set.sampleCount;
        std::vector<char> kept(n, 0), parted(n, 0);
        std::vector<double> lo(n), hi(n), memo(n), onTeam(n);
        {
            ThreadTeam team(threads(), 1);
            SolverRun run(t, true);
            run.team = &team;
            for (uint32_t k = 0; k < n; ++k) computeErrorsAhead(run, static_cast<int32_t>(k));
            for (uint32_t k = 0; k < n; ++k) {
                kept[k] = run.gaussian.usable && run.gaussian.intervalEpoch[k] == run.gaussian.epoch;
                if (kept[k]) {
                    lo[k] = run.gaussian.intervalLo[k];
                    hi[k] = run.gaussian.intervalHi[k];
                }
                memo[k] = p.state.errorCache[k];
                parted[k] = exactErrorOnTeam(run, static_cast<int32_t>(k), onTeam[k]);
            }
        }
        SolverRun serial(t, true);  // every bound memo marked empty again
        for (uint32_t k = 0; k < n; ++k) {
            const int32_t i = static_cast<int32_t>(k);
            if (isNonBound(p.state.alpha[k], p.state.C)) continue;
            double serialLo, serialHi;
            const bool enclosed = enclosedErrorGaussian(serial, i, serialLo, serialHi);
            if (threads() == 1) {
                EXPECT_TRUE(kept[k] == 0 && parted[k] == 0) << r.description << ", sample " << k;
                continue;
            }
            const double exact = reference::decisionValue(t, i) - p.set.labels[k];
            if (parted[k] != 0) {
                ++onTeamCount;
                EXPECT_TRUE(sameValue(onTeam[k], exact)) << r.description << ", sample " << k;
            }
            ASSERT_EQ(kept[k] != 0, enclosed) << r.description << ", sample " << k;
            if (!enclosed) continue;
            EXPECT_TRUE(sameValue(lo[k], serialLo) && sameValue(hi[k], serialHi)) << r.description << ", sample " << k;
            EXPECT_TRUE(isNoMemo(memo[k])) << r.description << ", sample " << k;
        }
    });
    if (threads() > 1) {
        EXPECT_GT(onTeamCount, 0);
    }
}

TEST_P(Differential, PredictionUnderArbitraryModelsMatchesTheLiteralModel) {
    // Multipliers of any sign, support vectors of every task, rows drawn
    // like the test rows: prediction sums them all, whatever they are.
    const int count = trials(300);
    std::mt19937_64 random(5);
    std::normal_distribution<double> normal;
    for (int trial = 0; trial < count; ++trial) {
        const RandomProblem r = randomProblem(90000 + trial);
        const std::size_t tasks = r.tasks.size();
        const std::size_t d = r.tasks[0].X.cols;
        TrainedModel m;
        m.dimension = static_cast<int32_t>(d);
        m.supportCount = std::uniform_int_distribution<int32_t>(0, 40)(random);
        const std::size_t n = static_cast<std::size_t>(m.supportCount);
        for (std::size_t j = 0; j < n; ++j) {
            m.supportAlpha.push_back(normal(random));
            const std::size_t task = std::uniform_int_distribution<std::size_t>(1, tasks)(random);
            m.supportTaskIds.push_back(static_cast<double>(task));
            m.supportLabels.push_back(normal(random) > 0 ? 1.0 : -1.0);
        }
        std::sort(m.supportTaskIds.begin(), m.supportTaskIds.end());
        m.supportRows.resize(n * d);
        // Rows of quarters make exact ties; the others round everywhere.
        for (double& v : m.supportRows) v = trial % 2 == 0 ? std::round(normal(random) * 4) / 4 : normal(random);
        for (std::size_t t = 0; t < tasks; ++t) m.taskBias.push_back(normal(random));
        std::vector<TaskMatrices> testRows = r.test, trainingRows = r.tasks;
        if (trial % 6 == 1) {
            // Rows so large that dot products and their sums come near or past
            // the double range, some with multipliers so small that the
            // primal vectors stay finite where a kernel value is inf.
            const double scales[] = {1e150, 1e153, 1e154, 1e155};
            const double scale = scales[random() % 4];
            const double tiny = random() % 2 == 0 ? 1.0 : 1e-300;
            for (double& v : m.supportRows) v *= scale;
            for (double& a : m.supportAlpha) a *= tiny;
            for (auto* set : {&testRows, &trainingRows}) {
                for (TaskMatrices& t : *set) {
                    for (double& v : t.X.data) v *= scale;
                }
            }
        }
        const ModelView view(m);
        if (trial % 6 == 3 && !testRows.empty()) {
            // Each test task's bias cancels its first row's terms: that
            // value is exactly 0, no enclosure can tell its sign.
            Problem test(testRows, r.kernels, 0);
            for (uint32_t i = test.set.sampleCount; i-- > 0;) {
                const int32_t t = test.set.taskIds[i];
                m.taskBias[t - 1] = 0.0;
                m.taskBias[t - 1] = -reference::predictionValue(test.set.rows[i], t, r.kernels, view.model);
            }
        }
        expectSamePredictions(testRows, r.kernels, view.model, r.description, threads());
        expectSamePredictions(trainingRows, r.kernels, view.model, r.description + ", on the training rows",
                              threads());
        if (trial % 11 == 5) {
            // Without scratch the enclosures stand aside: the exact sums, the same labels.
            scratchRefused() = true;
            expectSamePredictions(testRows, r.kernels, view.model, r.description + ", without scratch", threads());
            scratchRefused() = false;
        }
    }
}

// The vector runs are portable again where the processor has no AVX2.
INSTANTIATE_TEST_SUITE_P(Paths, Differential,
                         ::testing::Combine(::testing::Values(KernelPath::avx2, KernelPath::portable),
                                            ::testing::Values(1, 2, 3)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == KernelPath::avx2 ? "Vector" : "Portable") +
                                    std::to_string(std::get<1>(info.param)) + "Threads";
                         });

}  // namespace
}  // namespace quorvel::testing
