/*
 * Benchmarks the fast solver and prints one Markdown row per problem, followed by a summary that
 * judges the gathered figures against fixed targets. For each problem the training and test rows
 * are generated once in the parent. The exact core, the fast solver, the quality comparison and
 * LIBSVM then run one after another in forked children that inherit those rows and hand back only
 * a Measurement. The Measurements meet in a FastRow, which printRow turns into text while it adds
 * the ratios, gaps and memory excess to a Summary shared by all rows. The summary must therefore
 * be printed after the last row. Profile mode bypasses all this and trains in the calling process.
 */
#include "fast_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fast_train.h"
#include "isolated.h"
#include "libsvm_peer.h"
#include "measured_runs.h"
#include "predict.h"
#include "problems.h"
#include "thread_count.h"

namespace quorvel::bench {
namespace {

// LIBSVM's precomputed matrix is left out above this size (N = 16 000).
constexpr double precomputedCapBytes = 4.1e9;
// The run at this tolerance serves as the reference for both the objective gap and the label
// agreement, and the summary prints the value.
constexpr double tightTolerance = 1e-9;

std::vector<BenchCase> fastCases(bool quick) {
    auto gauss = [](uint32_t n, int32_t d, int32_t t) { return caseOf(true, n, d, t); };
    auto mixed = [](KernelPair pair, uint32_t n, int32_t d, int32_t t) {
        return variantOf(caseOf(true, n, d, t), pair, false, 1.0);
    };
    // The quick problems have N below 2000, so none of them enters the single-task geometric mean,
    // which then prints as "-".
    if (quick) return {gauss(300, 10, 1), gauss(400, 5, 5), mixed(KernelPair::gaussLinear, 300, 5, 5)};
    return {
        // Single-task Gaussian, LIBSVM's own problem.
        gauss(2000, 10, 1), gauss(5000, 10, 1), gauss(10000, 10, 1), gauss(20000, 10, 1), gauss(2000, 50, 1),
        gauss(5000, 50, 1), gauss(10000, 25, 1),
        // Multi-task.
        gauss(1000, 10, 5), gauss(2000, 10, 20), gauss(5000, 20, 20), gauss(10000, 10, 10), gauss(20000, 2, 10),
        mixed(KernelPair::wideShared, 5000, 10, 5), mixed(KernelPair::narrowShared, 5000, 10, 5),
        mixed(KernelPair::gaussLinear, 1000, 10, 5), mixed(KernelPair::linearGauss, 1000, 10, 5),
        mixed(KernelPair::wideShared, 5000, 20, 20), variantOf(gauss(5000, 10, 5), KernelPair::same, true, 1.0),
        variantOf(gauss(5000, 10, 5), KernelPair::wideShared, false, 10.0), fashionCase(1000), fashionCase(3000),
    };
}

// The exact core on the child's threads, as quorvel_mex runs it.
TrainOutcome trainExact(Training& training) {
    training.threads = defaultThreadCount();
    return trainModel(training);
}

double predictFast(const SampleSet& test, const KernelSetup& kernels, const Model& model, int32_t* labels) {
    return predictLabels(test, kernels, model, labels, defaultThreadCount());
}

// The fast solver through the exact one's interface, its working arrays
// and its columns from memory's ledger; its report lands in info.
TrainFunction fastTrainer(double tolerance, MeasuringAllocator& memory, FastInfo& info) {
    // The tolerance is copied, but memory and info are held by reference, so both must outlive the
    // returned function. Each call reports into the same info, so after several repetitions it
    // describes the last one.
    return [tolerance, &memory, &info](Training& t) {
        FastOptions options;
        options.tolerance = tolerance;
        // Both allocator arguments draw on the same ledger, so memory.peak counts working arrays
        // and cached columns together, as the bound in printRow does.
        const FastOutcome outcome = trainFast(t.set, t.state.taskCount, t.kernels, t.state.C, options, StopCheck{},
                                              memory.allocator(), memory.allocator(), t.state.alpha,
                                              t.state.taskBias, info);
        // Every outcome other than converged is folded into stepLimitReached, so a caller can tell
        // only whether the run converged.
        return outcome == FastOutcome::converged ? TrainOutcome::converged : TrainOutcome::stepLimitReached;
    };
}

// Must be called inside the child and before any training there, because the thread count is
// looked up from the environment when the work starts. The change ends with the child, so the
// parent and later runs keep their own setting.
void chooseThreads(bool one) {
    if (one) {
        // The last argument makes setenv replace a value inherited from the shell.
        setenv("QUORVEL_THREADS", "1", 1);
    } else {
        unsetenv("QUORVEL_THREADS");
    }
}

// One problem with all its measurements. A member that was not run keeps finished == false, just
// like one that timed out, so printRow consults the task count and peerKind to tell the two apart.
struct FastRow {
    BenchCase c;
    Measurement exact, exactOne, one, all, quality, peer;
    enum class Peer { none, csvc, precomputed, tooLarge } peerKind = Peer::none;
};

// The exact core, timed, on one thread or on every core.
Measurement measureExact(const BenchCase& c, const std::vector<testing::TaskMatrices>& tasks, bool oneThread,
                         double limitSeconds) {
    // The limit covers the whole child, repetitions included. A 40 s training is run twice, since
    // fastestOf stops repeating long runs once 60 s are spent, and so uses 80 s of a 150 s limit.
    return runIsolated(
        [&](Measurement& m) {
            chooseThreads(oneThread);
            MeasuringAllocator memory;
            Trained trained;
            m.trainSeconds = fastestOf([&] {
                trained = train(&trainExact, tasks, kernelsOf(c), c.C, memory);
                return trained.seconds;
            });
            m.supportCount = trained.model.supportCount;
        },
        limitSeconds);
}

// The fast solver at the default tolerance, timed.
Measurement measureFast(const BenchCase& c, const std::vector<testing::TaskMatrices>& tasks, bool oneThread) {
    return runIsolated(
        [&](Measurement& m) {
            chooseThreads(oneThread);
            MeasuringAllocator memory;
            FastInfo info;
            Trained trained;
            // The time kept is that of the fastest repetition, whereas the model, its hash and the
            // solver's report come from the last one. The ledger spans all repetitions, so its
            // peak is the highest level reached in any of them.
            m.trainSeconds = fastestOf([&] {
                trained = train(fastTrainer(FastOptions{}.tolerance, memory, info), tasks, kernelsOf(c), c.C, memory);
                return trained.seconds;
            });
            m.modelHash = modelHash(trained);
            m.supportCount = trained.model.supportCount;
            m.peakWorkingBytes = memory.peak;
            m.iterations = info.iterations;
            m.objective = info.objective;
            m.cacheHitRate = info.cacheHitRate;
        },
        24 * 3600);
}

// The default and the tight tolerance once each, on every core, and the
// share of test labels on which their models agree.
Measurement measureQuality(const BenchCase& c, const std::vector<testing::TaskMatrices>& tasks,
                           const std::vector<testing::TaskMatrices>& test) {
    return runIsolated(
        [&](Measurement& m) {
            chooseThreads(false);
            MeasuringAllocator memory;
            FastInfo info, tight;
            const KernelSetup kernels = kernelsOf(c);
            // Each tolerance is trained once without fastestOf, since this run is about accuracy
            // and its time is not printed in the table.
            const Trained usual = train(fastTrainer(FastOptions{}.tolerance, memory, info), tasks, kernels, c.C, memory);
            const Trained best = train(fastTrainer(tightTolerance, memory, tight), tasks, kernels, c.C, memory);
            const Predicted a = predict(&predictFast, test, kernels, usual.model, memory);
            const Predicted b = predict(&predictFast, test, kernels, best.model, memory);
            std::size_t same = 0;
            for (std::size_t i = 0; i < a.labels.size(); ++i) same += a.labels[i] == b.labels[i] ? 1 : 0;
            // With no test rows the agreement counts as complete, which also avoids dividing by
            // zero. Otherwise 1990 equal labels out of 2000 give 0.995, exactly the summary's
            // target.
            m.labelAgreement = a.labels.empty() ? 1.0 : static_cast<double>(same) / static_cast<double>(a.labels.size());
            m.objective = info.objective;
            m.tightObjective = tight.objective;
            m.trainSeconds = best.seconds;
            // The comparison means something only if both runs reached their tolerance; one that
            // did not makes runFastTable return 1.
            m.converged = best.outcome == TrainOutcome::converged && usual.outcome == TrainOutcome::converged;
        },
        24 * 3600);
}

FastRow measure(const BenchCase& c, const FastTableOptions& options) {
    // The initialisers are positional: the problem, then six unfinished measurements. A new member
    // placed before peerKind needs its own entry here.
    FastRow row{c, {}, {}, {}, {}, {}, {}};
    // Seed 1 gives the training rows and seed 2 the test rows. Generating them here keeps that
    // work out of every timing and gives all solvers identical data.
    const auto tasks = generateTasks(c, c.samples, 1);
    const auto test = generateTasks(c, c.testSamples, 2);
    row.exact = measureExact(c, tasks, false, options.exactSeconds);
    // The exact module on one thread too where the ratio is judged: the
    // fast solver's target was set against it when it had one thread.
    if (c.tasks >= 5) row.exactOne = measureExact(c, tasks, true, options.exactSeconds);
    row.one = measureFast(c, tasks, true);
    row.all = measureFast(c, tasks, false);
    row.quality = measureQuality(c, tasks, test);
    if (!libsvmAvailable()) return row;
    // The direct C-SVC comparison holds only for one task with one kernel. Everything else needs
    // the precomputed Gram matrix, whose size grows with the square of N.
    if (c.tasks == 1 && c.oneKernel()) {
        row.peerKind = FastRow::Peer::csvc;
        row.peer = runIsolated([&](Measurement& m) { runLibsvm(c, tasks[0], test[0], m); }, 24 * 3600);
    } else if (precomputedBytes(c.samples) > precomputedCapBytes) {
        // The matrix takes N (N + 2) 16 bytes: 16 000 rows need about 4.097e9 and stay under the
        // cap, while 20 000 rows need about 6.4e9 and are left out.
        row.peerKind = FastRow::Peer::tooLarge;
    } else {
        row.peerKind = FastRow::Peer::precomputed;
        row.peer = runIsolated([&](Measurement& m) { runLibsvmPrecomputed(c, tasks, m); }, 24 * 3600);
    }
    return row;
}

// The format must hold exactly one conversion, for a double. Results longer than 47 characters are
// cut to fit the buffer.
std::string text(const char* format, double value) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string seconds(double s) {
    // The unit and precision follow the size: 0.0042 prints as 4.20 ms, 12.3456 as 12.346 s and
    // 250.4 as 250 s.
    return s < 0.01 ? text("%.2f ms", s * 1000) : s < 100 ? text("%.3f s", s) : text("%.0f s", s);
}

std::string ratio(double r) {
    // NaN stands for "no problems to average" and prints as a dash. Larger ratios lose decimals:
    // 0.7 gives 0.70x, 12.34 gives 12.3x and 150 gives 150x.
    return std::isnan(r) ? "-" : text(r >= 100 ? "%.0fx" : r >= 10 ? "%.1fx" : "%.2fx", r);
}

std::string megabytes(double bytes) { return text("%.1f", bytes / (1024.0 * 1024.0)); }

// Averages ratios through their logarithms, so that 0.5 and 2 cancel to 1 where an arithmetic mean
// would give 1.25. The values must be positive. An empty list gives NAN, and since comparisons
// with NAN are false, a target without problems reads as MISSED.
double geometricMean(const std::vector<double>& values) {
    double logSum = 0;
    for (double v : values) logSum += std::log(v);
    return values.empty() ? NAN : std::exp(logSum / static_cast<double>(values.size()));
}

// What the targets are judged on, gathered row by row.
struct Summary {
    std::vector<double> singleOne, singleAll;  // fast / LIBSVM, single-task Gaussian in the target's range
    std::vector<double> peerOne, peerAll;      // fast / precomputed LIBSVM
    std::vector<double> exactAll, exactOne;    // exact / fast, T >= 5: every core each, one thread each
    // One entry per printed row, in row order.
    std::vector<double> gaps, agreements;
    double mostPerSample = 0;  // the largest excess over cap + N d 8 bytes, in doubles per sample
    std::string mostWhere;
    // These two decide the exit status: printRow clears sameBits, and runFastTable clears
    // allEnded.
    bool sameBits = true, allEnded = true;
};

// Positive when the default run's objective lies below the tight one: 99.9999 against 100 gives
// 1e-6. The sign is kept, so a default run that ends higher gives a negative gap. The tiny floor
// prevents division by zero when the tight objective is 0.
double relativeGap(const Measurement& q) {
    return (q.tightObjective - q.objective) / std::max(std::fabs(q.tightObjective), 1e-300);
}

void printHeader(int cores) {
    const std::string n = std::to_string(cores);
    // The header, the rule below it and the row format in printRow must keep the same sixteen
    // columns in the same order.
    std::printf("| problem | nSV | exact core, %s threads | exact core, 1 thread | fast, 1 thread | fast, %s threads | LIBSVM | "
                "fast 1 / LIBSVM | fast %s / LIBSVM | exact / fast %s | objective gap | test labels agree | "
                "fast working MB | cap + N d 8 MB | fast RSS MB | cache hits |\n",
                n.c_str(), n.c_str(), n.c_str(), n.c_str());
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
}

// Prints one row and adds its figures to the summary. Both fast runs must have finished, because
// their times are used as divisors here.
void printRow(const FastRow& r, const FastTableOptions& options, Summary& s) {
    const BenchCase& c = r.c;
    // These limits repeat the range quoted in the summary's first line, so the two have to change
    // together.
    const bool singleGauss = c.tasks == 1 && c.oneKernel() && c.gaussian && c.samples >= 2000 &&
                             c.samples <= 20000 && c.features >= 10 && c.features <= 50;
    const std::string exact =
        r.exact.finished ? seconds(r.exact.trainSeconds) : text("> %.0f s", options.exactSeconds);
    // Below five tasks the one-thread exact run is never started, so the dash has to be chosen
    // before finished is looked at; otherwise the cell would claim a timeout.
    const std::string exactOne = c.tasks < 5           ? std::string("-")
                                 : r.exactOne.finished ? seconds(r.exactOne.trainSeconds)
                                                       : text("> %.0f s", options.exactSeconds);
    std::string peer = "-", versusOne = "-", versusAll = "-";
    if (r.peerKind == FastRow::Peer::tooLarge) {
        peer = std::string("left out (N² matrix ").append(megabytes(precomputedBytes(c.samples))).append(" MB)");
    } else if (r.peerKind != FastRow::Peer::none && r.peer.finished) {
        // Below 1 means the fast solver wins: 2 s against LIBSVM's 4 s gives 0.50x. The exact-core
        // ratios further down are the other way up, with the fast time as divisor.
        const double one = r.one.trainSeconds / r.peer.trainSeconds, all = r.all.trainSeconds / r.peer.trainSeconds;
        peer = seconds(r.peer.trainSeconds) + (r.peerKind == FastRow::Peer::csvc ? " C-SVC" : " precomputed");
        versusOne = ratio(one);
        versusAll = ratio(all);
        if (singleGauss) {
            s.singleOne.push_back(one);
            s.singleAll.push_back(all);
        }
        if (r.peerKind == FastRow::Peer::precomputed) {
            s.peerOne.push_back(one);
            s.peerAll.push_back(all);
        }
    }
    // When the exact core was abandoned, its time limit stands in for its time and the ratio
    // becomes a lower bound: a 150 s limit against a 10 s fast run shows as >15.0x.
    std::string versusExact = r.exact.finished ? ratio(r.exact.trainSeconds / r.all.trainSeconds)
                                               : std::string(">").append(ratio(options.exactSeconds / r.all.trainSeconds));
    // Only measured ratios enter the mean; a lower bound shown in the row is kept out of it.
    if (c.tasks >= 5 && r.exact.finished) {
        s.exactAll.push_back(r.exact.trainSeconds / r.all.trainSeconds);
    }
    if (c.tasks >= 5 && r.exactOne.finished) s.exactOne.push_back(r.exactOne.trainSeconds / r.one.trainSeconds);
    const double gap = relativeGap(r.quality);
    s.gaps.push_back(gap);
    s.agreements.push_back(r.quality.labelAgreement);
    // The memory allowance is the column cache plus the samples as doubles; for N = 5000 and d =
    // 10 the samples take 400 000 bytes. Starting the product with 8.0 keeps it in floating point,
    // so large N and d cannot overflow an integer.
    const double bound = FastOptions{}.cacheMB * 1024 * 1024 + 8.0 * c.samples * c.features;
    const double perSample = (r.one.peakWorkingBytes - bound) / (8.0 * c.samples);
    // The maximum starts at 0, so mostWhere stays empty unless some problem exceeds its allowance.
    // An excess of 400 000 bytes at N = 5000 is 10 doubles per sample.
    if (perSample > s.mostPerSample) {
        s.mostPerSample = perSample;
        s.mostWhere = c.name;
    }
    // Equal hashes mean that the thread count did not change the trained model; a mismatch marks
    // the row and makes the whole run return 1.
    const bool same = r.one.modelHash == r.all.modelHash;
    s.sameBits = s.sameBits && same;
    // The support count, working memory, resident growth and cache hit rate come from the
    // one-thread fast run.
    std::printf("| %s | %lld | %s | %s | %s | %s%s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", c.name.c_str(),
                static_cast<long long>(r.one.supportCount), exact.c_str(), exactOne.c_str(),
                seconds(r.one.trainSeconds).c_str(),
                seconds(r.all.trainSeconds).c_str(), same ? "" : " (other bits)", peer.c_str(), versusOne.c_str(),
                versusAll.c_str(), versusExact.c_str(), text("%.1e", gap).c_str(),
                text("%.2f%%", 100 * r.quality.labelAgreement).c_str(), megabytes(r.one.peakWorkingBytes).c_str(),
                megabytes(bound).c_str(), megabytes(r.one.rssGrowthBytes).c_str(),
                text("%.0f%%", 100 * r.one.cacheHitRate).c_str());
    // Flushing shows each finished row at once even when the output goes to a pipe or a file, as
    // later problems can take long.
    std::fflush(stdout);
}

std::string met(bool yes) { return yes ? "met" : "MISSED"; }

void printSummary(const Summary& s, int cores) {
    // Sorting needs a copy, since the summary is const.
    std::vector<double> gaps = s.gaps;
    std::sort(gaps.begin(), gaps.end());
    // For an even count this takes the upper of the two middle values: with four gaps, the third
    // smallest.
    const double median = gaps.empty() ? NAN : gaps[gaps.size() / 2];
    const double worst = gaps.empty() ? NAN : gaps.back();
    const double fewest = s.agreements.empty() ? NAN : *std::min_element(s.agreements.begin(), s.agreements.end());
    const double g1 = geometricMean(s.singleOne), gAll = geometricMean(s.singleAll);
    const double worstPeer = s.peerOne.empty() ? NAN : *std::max_element(s.peerOne.begin(), s.peerOne.end());
    const double worstPeerAll = s.peerAll.empty() ? NAN : *std::max_element(s.peerAll.begin(), s.peerAll.end());
    const double exactAll = geometricMean(s.exactAll), exactOne = geometricMean(s.exactOne);
    std::printf("\nSingle-task Gaussian (N 2000..20000, d 10..50; %zu problems), fast / LIBSVM, geometric mean: "
                "%s on 1 thread (target <= 1, aim 0.7: %s), %s on %d threads (target <= 0.25: %s).\n",
                s.singleOne.size(), ratio(g1).c_str(), met(g1 <= 1).c_str(), ratio(gAll).c_str(), cores,
                met(gAll <= 0.25).c_str());
    std::printf("Multi-task, fast / precomputed LIBSVM (%zu problems): worst %s on 1 thread, worst %s on %d threads, "
                "geometric means %s and %s (target: every one < 1: %s).\n",
                s.peerOne.size(), ratio(worstPeer).c_str(), ratio(worstPeerAll).c_str(), cores,
                ratio(geometricMean(s.peerOne)).c_str(), ratio(geometricMean(s.peerAll)).c_str(),
                met(worstPeerAll < 1).c_str());
    std::printf("Exact core / fast, T >= 5 (%zu problems), geometric mean: %s with %d threads each (target >= 10: "
                "%s), %s with 1 thread each (%s).\n",
                s.exactAll.size(), ratio(exactAll).c_str(), cores, met(exactAll >= 10).c_str(),
                ratio(exactOne).c_str(), met(exactOne >= 10).c_str());
    std::printf("Relative dual objective gap to the tolerance-%g run: median %.1e (target <= 1e-6: %s), worst %.1e "
                "(target <= 1e-4: %s); test labels agreeing with it: at least %.2f%% (target >= 99.5%%: %s).\n",
                tightTolerance, median, met(median <= 1e-6).c_str(), worst, met(worst <= 1e-4).c_str(),
                100 * fewest, met(fewest >= 0.995).c_str());
    // An empty name means that no row raised the maximum above 0.
    if (s.mostWhere.empty()) {
        std::printf("Fast working memory within cacheMB (%g) + N d 8 bytes on every problem.", FastOptions{}.cacheMB);
    } else {
        std::printf("Fast working memory above cacheMB (%g) + N d 8 bytes by at most %.1f doubles a sample (%s).",
                    FastOptions{}.cacheMB, s.mostPerSample, s.mostWhere.c_str());
    }
    std::printf(" Same bits on 1 and %d threads: %s.\n", cores, s.sameBits ? "yes" : "NO");
}

// The table and profile mode both choose their problems here, so the quick and only options mean
// the same in each.
std::vector<BenchCase> chosen(const FastTableOptions& options) {
    return namedAndAvailable(fastCases(options.quick), options.only);
}

// Trains each problem once without forking, so a profiler attached to this process sees the solver
// directly. The thread setting is left as the environment has it.
int profile(const FastTableOptions& options) {
    for (const BenchCase& c : chosen(options)) {
        MeasuringAllocator memory;
        FastInfo info;
        const Trained t = train(fastTrainer(FastOptions{}.tolerance, memory, info),
                                generateTasks(c, c.samples, 1), kernelsOf(c), c.C, memory);
        std::printf("%s: fast trained in %s, %lld iterations, %d support vectors, cache hits %.0f%%\n",
                    c.name.c_str(), seconds(t.seconds).c_str(), static_cast<long long>(info.iterations),
                    t.model.supportCount, 100 * info.cacheHitRate);
    }
    return 0;
}

// The machine is shared: its load average over the last minute, as read.
std::string loadAverage() {
    // NAN remains when the file cannot be opened or does not start with a number, and is then
    // printed in place of the load.
    double load = NAN;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = NAN;
        std::fclose(f);
    }
    return text("%.1f", load);
}

}  // namespace

int runFastTable(const FastTableOptions& options) {
    if (options.profile) return profile(options);
    const int cores = defaultThreadCount();
    std::printf("The fast solver: %d cores (every-core columns with QUORVEL_THREADS unset), default tolerance %g, "
                "cache 100 MB; load average %s at the start.\n\n",
                cores, FastOptions{}.tolerance, loadAverage().c_str());
    printHeader(cores);
    Summary summary;
    for (const BenchCase& c : chosen(options)) {
        const FastRow r = measure(c, options);
        // Such a problem is skipped before printRow, which keeps its zero times out of the ratios
        // and means.
        if (!r.one.finished || !r.all.finished) {
            std::printf("| %s | run failed |\n", c.name.c_str());
            summary.allEnded = false;
            continue;
        }
        // A failed or unconverged quality run still gets its row but changes the exit status.
        if (!r.quality.finished || !r.quality.converged) summary.allEnded = false;
        printRow(r, options, summary);
    }
    printSummary(summary, cores);
    std::printf("Load average %s at the end.\n", loadAverage().c_str());
    // Missed targets and timeouts of the exact core or LIBSVM do not affect the result; it is 1
    // only when a fast or quality run failed, a quality run did not converge, or the bits differed
    // between thread counts.
    return summary.allEnded && summary.sameBits ? 0 : 1;
}

}  // namespace quorvel::bench
