// Training and prediction times of the solvers (the core) against the
// literal model of the algorithm (tests/reference), on one thread and on
// every core, and, on single-task problems with one kernel, against LIBSVM,
// with peak memory; prints a Markdown table.
//
//   quorvel_bench [--quick (each run timed once)] [--only TEXT] [--literal-seconds S] [--no-literal]
//   quorvel_bench --profile --only TEXT
//   quorvel_bench --fast [--quick] [--only TEXT] [--exact-seconds S] [--profile]
//       the fast solver's table instead (fast_table.h)
//   quorvel_bench --case gauss2:1,5000,10,5,0.1,uneven (a problem of one's
//       own, see parseCase in problems.h; repeatable)
//
// Every measurement runs in a child process of its own. A literal training
// that takes longer than --literal-seconds (default 150) is abandoned and
// its ratio shown as a lower bound. Where both finish, the outputs of the
// core and of the literal model are compared bit for bit. --profile trains
// and predicts the chosen problems once each with the core, in this process
// and nothing else, for a profiler (valgrind --tool=callgrind, perf).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sched.h>
#include <thread>

#include "core_fixture.h"
#include "fast_table.h"
#include "isolated.h"
#include "libsvm_peer.h"
#include "literal_model.h"
#include "measured_runs.h"
#include "predict.h"
#include "problems.h"
#include "thread_count.h"
#include "train.h"

namespace quorvel::bench {
namespace {

TrainOutcome trainLiteral(Training& training) {
    return reference::trainModel(training, defaultPairStepLimit(training.set.sampleCount, training.set.dimension));
}
// The core on the threads the child's QUORVEL_THREADS (or its CPUs) gives,
// as the gateways run it.
TrainOutcome trainCore(Training& training) {
    training.threads = defaultThreadCount();
    return trainModel(training);
}
double predictCore(const SampleSet& test, const KernelSetup& kernels, const Model& model, int32_t* labels) {
    return predictLabels(test, kernels, model, labels, defaultThreadCount());
}

// The solvers measured against the literal model, each a group of columns;
// another solver is one more line here.
struct Solver {
    const char* name;
    TrainFunction train;
    PredictFunction predict;
};
const Solver solvers[] = {
    {"core", &trainCore, &predictCore},
};
const Solver literalSolver{"literal", &trainLiteral, &reference::predictLabels};


struct Options {
    bool quick = false;
    bool profile = false;
    std::vector<BenchCase> cases;  // --case problems instead of the set
    bool literal = true;
    double literalSeconds = 150;
    std::string only;
};

// Every solver run twice: on one thread (QUORVEL_THREADS=1) and on every
// core (the variable unset), each in a child process of its own.
enum class Threads { one, all };
constexpr Threads threadModes[] = {Threads::one, Threads::all};

struct Row {
    BenchCase c;
    Measurement runs[std::size(solvers)][2];  // [solver][Threads]
    Measurement literal, peer;
    bool peerRan = false;
};

std::string seconds(double s) {
    char text[32];
    if (s < 1e-4) {
        std::snprintf(text, sizeof text, "%.1f µs", s * 1e6);
    } else if (s < 0.01) {
        std::snprintf(text, sizeof text, "%.2f ms", s * 1000);
    } else if (s < 100) {
        std::snprintf(text, sizeof text, "%.3f s", s);
    } else {
        std::snprintf(text, sizeof text, "%.0f s", s);
    }
    return text;
}

std::string ratio(double r, bool lowerBound = false) {
    char text[32];
    std::snprintf(text, sizeof text, r >= 100 ? "%s%.0fx" : "%s%.1fx", lowerBound ? ">" : "", r);
    return text;
}

std::string megabytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", bytes / (1024.0 * 1024.0));
    return text;
}

void chooseThreads(Threads threads) {
    if (threads == Threads::one) {
        setenv("QUORVEL_THREADS", "1", 1);
    } else {
        unsetenv("QUORVEL_THREADS");
    }
}

// One solver's training and prediction, timed; on one thread the literal
// prediction of the same model too, for the prediction's speed-up.
Measurement measureSolver(const Solver& solver, Threads threads, const BenchCase& c,
                          const std::vector<testing::TaskMatrices>& tasks,
                          const std::vector<testing::TaskMatrices>& test) {
    const KernelSetup kernels = kernelsOf(c);
    return runIsolated(
        [&](Measurement& m) {
            chooseThreads(threads);
            MeasuringAllocator memory;
            Trained trained;
            m.trainSeconds = fastestOf([&] {
                trained = train(solver.train, tasks, kernels, c.C, memory);
                return trained.seconds;
            });
            m.modelHash = modelHash(trained);
            m.supportCount = trained.model.supportCount;
            Predicted fast, literal;
            m.predictSeconds = fastestOf([&] {
                fast = predict(solver.predict, test, kernels, trained.model, memory);
                return fast.seconds;
            });
            m.predictionHash = fast.hash;
            m.errorRate = fast.errorRate;
            m.peakWorkingBytes = memory.peak;
            if (threads != Threads::one) return;
            m.otherSeconds = fastestOf([&] {
                literal = predict(literalSolver.predict, test, kernels, trained.model, memory);
                return literal.seconds;
            });
            m.otherHash = literal.hash;
        },
        24 * 3600);
}

Row measure(const BenchCase& c, const Options& options) {
    Row row{c, {}, {}, {}};
    const auto tasks = generateTasks(c, c.samples, 1);
    const auto test = generateTasks(c, c.testSamples, 2);
    const KernelSetup kernels = kernelsOf(c);
    for (std::size_t s = 0; s < std::size(solvers); ++s) {
        for (Threads threads : threadModes) {
            row.runs[s][static_cast<int>(threads)] = measureSolver(solvers[s], threads, c, tasks, test);
        }
    }
    if (options.literal) {
        row.literal = runIsolated(
            [&](Measurement& m) {
                MeasuringAllocator memory;
                Trained trained;
                m.trainSeconds = fastestOf([&] {
                    trained = train(literalSolver.train, tasks, kernels, c.C, memory);
                    return trained.seconds;
                });
                m.modelHash = modelHash(trained);
                m.supportCount = trained.model.supportCount;
                m.peakWorkingBytes = memory.peak;
            },
            options.literalSeconds);
    }
    // LIBSVM's C-SVC is the same problem only with one task and one kernel.
    if (c.tasks == 1 && c.oneKernel() && libsvmAvailable()) {
        row.peerRan = true;
        row.peer = runIsolated([&](Measurement& m) { runLibsvm(c, tasks[0], test[0], m); }, 24 * 3600);
    }
    return row;
}

// The geometric mean as a ratio, or "-" for none.
std::string geometricMean(const std::vector<double>& values) {
    if (values.empty()) return "-";
    double logSum = 0;
    for (double v : values) logSum += std::log(v);
    return ratio(std::exp(logSum / static_cast<double>(values.size())));
}

std::vector<BenchCase> chosenCases(const Options& options) {
    return namedAndAvailable(options.cases.empty() ? benchCases(options.quick) : options.cases, options.only);
}

int profile(const Options& options) {
    for (const BenchCase& c : chosenCases(options)) {
        MeasuringAllocator memory;
        const KernelSetup kernels = kernelsOf(c);
        const Trained trained = train(solvers[0].train, generateTasks(c, c.samples, 1), kernels, c.C, memory);
        const Predicted p = predict(solvers[0].predict, generateTasks(c, c.testSamples, 2), kernels, trained.model,
                                    memory);
        std::printf("%s: trained in %s, %d support vectors; predicted in %s\n", c.name.c_str(),
                    seconds(trained.seconds).c_str(), trained.model.supportCount, seconds(p.seconds).c_str());
        std::fflush(stdout);
    }
    return 0;
}

// The cores this process may run on.
int coreCount() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return static_cast<int>(std::thread::hardware_concurrency());
    return CPU_COUNT(&set);
}

void printHeader(int cores) {
    std::string head = "| problem | one kernel | nSV | literal train |";
    std::string rule = "|---|---|---:|---:|";
    for (const Solver& s : solvers) {
        head += std::string(" ") + s.name + " 1 thread | speed-up | " + s.name + " " + std::to_string(cores) +
                " threads | speed-up |";
        rule += "---:|---:|---:|---:|";
    }
    head += " LIBSVM | 1 thread / LIBSVM | all / LIBSVM | literal predict |";
    rule += "---:|---:|---:|---:|";
    for (const Solver& s : solvers) {
        head += std::string(" ") + s.name + " predict 1 | speed-up | all | speed-up |";
        rule += "---:|---:|---:|---:|";
    }
    head += " working MB | peak RSS MB | LIBSVM RSS MB | same bits |";
    rule += "---:|---:|---:|---|";
    std::printf("%s\n%s\n", head.c_str(), rule.c_str());
}

// Speed-ups over the problems, per solver and thread mode, and the core's
// time over LIBSVM's.
struct Means {
    std::vector<double> train[std::size(solvers)][2], predict[std::size(solvers)][2];
    std::vector<double> peer[2];
};

void printRow(const Row& r, const Options& options, Means& means, bool& allSame) {
    const BenchCase& c = r.c;
    const Measurement& first = r.runs[0][0];
    const bool literalDone = options.literal && r.literal.finished;
    std::string line = "| " + c.name + " | " + (c.oneKernel() ? "yes" : "no") + " | " +
                       std::to_string(first.supportCount) + " | " +
                       (literalDone       ? seconds(r.literal.trainSeconds)
                        : options.literal ? "> " + seconds(options.literalSeconds)
                                          : std::string("-")) +
                       " |";
    bool sameBits = true;
    for (std::size_t s = 0; s < std::size(solvers); ++s) {
        for (int t = 0; t < 2; ++t) {
            const Measurement& m = r.runs[s][t];
            std::string gain = "-";
            if (literalDone) {
                means.train[s][t].push_back(r.literal.trainSeconds / m.trainSeconds);
                gain = ratio(means.train[s][t].back());
                sameBits = sameBits && m.modelHash == r.literal.modelHash;
            } else if (options.literal) {
                gain = ratio(options.literalSeconds / m.trainSeconds, true);
            }
            sameBits = sameBits && m.modelHash == r.runs[s][0].modelHash &&
                       m.predictionHash == r.runs[s][0].otherHash;
            line += " " + seconds(m.trainSeconds) + " | " + gain + " |";
        }
    }
    std::string peer = "-", versusOne = "-", versusAll = "-", peerRss = "-";
    if (r.peerRan && r.peer.finished) {
        peer = seconds(r.peer.trainSeconds) + " (" + std::to_string(r.peer.supportCount) + " SV)";
        means.peer[0].push_back(first.trainSeconds / r.peer.trainSeconds);
        means.peer[1].push_back(r.runs[0][1].trainSeconds / r.peer.trainSeconds);
        versusOne = ratio(means.peer[0].back());
        versusAll = ratio(means.peer[1].back());
        peerRss = megabytes(r.peer.rssGrowthBytes);
    }
    line += " " + peer + " | " + versusOne + " | " + versusAll + " | " + seconds(first.otherSeconds) + " |";
    for (std::size_t s = 0; s < std::size(solvers); ++s) {
        for (int t = 0; t < 2; ++t) {
            const Measurement& m = r.runs[s][t];
            means.predict[s][t].push_back(r.runs[s][0].otherSeconds / m.predictSeconds);
            line += " " + seconds(m.predictSeconds) + " | " + ratio(means.predict[s][t].back()) + " |";
        }
    }
    line += " " + megabytes(first.peakWorkingBytes) + " | " + megabytes(first.rssGrowthBytes) + " | " + peerRss +
            " | " + (sameBits ? "yes " : "NO ") + (literalDone ? "train+predict" : "predict") + " |";
    allSame = allSame && sameBits;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int run(const Options& options) {
    if (options.profile) return profile(options);
    const int cores = coreCount();
    std::printf("%d cores; every solver runs with QUORVEL_THREADS=1 and with the variable unset.\n\n", cores);
    printHeader(cores);
    std::fflush(stdout);
    Means means;
    bool allSame = true;
    for (const BenchCase& c : chosenCases(options)) {
        const Row r = measure(c, options);
        bool finished = true;
        for (const auto& runs : r.runs) finished = finished && runs[0].finished && runs[1].finished;
        if (!finished) {
            std::printf("| %s | run failed |\n", c.name.c_str());
            allSame = false;
            continue;
        }
        printRow(r, options, means, allSame);
    }
    std::printf("\nGeometric means of the speed-ups over the literal model:");
    for (std::size_t s = 0; s < std::size(solvers); ++s) {
        std::printf(" %s training %s on 1 thread, %s on %d (%zu problems where the literal one finished); "
                    "prediction %s, %s.",
                    solvers[s].name, geometricMean(means.train[s][0]).c_str(),
                    geometricMean(means.train[s][1]).c_str(), cores, means.train[s][0].size(),
                    geometricMean(means.predict[s][0]).c_str(), geometricMean(means.predict[s][1]).c_str());
    }
    std::printf(" %s time / LIBSVM time on %zu single-task one-kernel problems: %s on 1 thread, %s on %d.\n",
                solvers[0].name, means.peer[0].size(), geometricMean(means.peer[0]).c_str(),
                geometricMean(means.peer[1]).c_str(), cores);
    if (!allSame) std::printf("OUTPUTS DIFFER from the literal model or between thread counts.\n");
    return allSame ? 0 : 1;
}

}  // namespace
}  // namespace quorvel::bench

int main(int argc, char** argv) {
    quorvel::bench::Options options;
    quorvel::bench::FastTableOptions fast;
    bool fastTable = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            options.quick = fast.quick = true;
            quorvel::bench::timeOnce() = true;
        } else if (a == "--fast") {
            fastTable = true;
        } else if (a == "--exact-seconds" && i + 1 < argc) {
            fast.exactSeconds = std::atof(argv[++i]);
        } else if (a == "--profile") {
            options.profile = fast.profile = true;
        } else if (a == "--case" && i + 1 < argc) {
            quorvel::bench::BenchCase c;
            if (!quorvel::bench::parseCase(argv[++i], c)) return 2;
            options.cases.push_back(c);
        } else if (a == "--no-literal") {
            options.literal = false;
        } else if (a == "--literal-seconds" && i + 1 < argc) {
            options.literalSeconds = std::atof(argv[++i]);
        } else if (a == "--only" && i + 1 < argc) {
            options.only = fast.only = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--quick] [--only TEXT] [--case KIND,N,d,T[,C[,uneven]]]... [--literal-seconds S] "
                         "[--no-literal] [--profile]\n       %s --fast [--quick] [--only TEXT] [--exact-seconds S] [--profile]\n",
                         argv[0], argv[0]);
            return 2;
        }
    }
    return fastTable ? quorvel::bench::runFastTable(fast) : quorvel::bench::run(options);
}
