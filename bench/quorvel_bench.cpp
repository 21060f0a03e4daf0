// Training and prediction times of the core against the literal model of
// the algorithm (tests/reference) and, on single-task problems, against
// LIBSVM, with peak memory; prints a Markdown table.
//
//   quorvel_bench [--quick] [--only TEXT] [--literal-seconds S] [--no-literal]
//   quorvel_bench --profile --only TEXT
//   quorvel_bench --case gauss,5000,2,10 (a problem of one's own; repeatable)
//
// Every measurement runs in a child process of its own. A literal training
// that takes longer than --literal-seconds (default 600) is abandoned and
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

#include "core_fixture.h"
#include "isolated.h"
#include "libsvm_peer.h"
#include "literal_model.h"
#include "predict.h"
#include "problems.h"
#include "train.h"

namespace quorvel::bench {
namespace {

// calloc with a ledger of the bytes out, to report the core's peak.
struct MeasuringAllocator {
    double current = 0;
    double peak = 0;

    Allocator allocator() { return {&zeroed, &release, this}; }

    static void* zeroed(std::size_t count, std::size_t width, void* context) {
        auto* self = static_cast<MeasuringAllocator*>(context);
        auto* block = static_cast<std::size_t*>(std::calloc(1, count * width + 16));
        if (block == nullptr) return nullptr;
        block[0] = count * width;
        self->current += static_cast<double>(block[0]);
        if (self->current > self->peak) self->peak = self->current;
        return block + 2;
    }
    static void release(void* block, void* context) {
        auto* self = static_cast<MeasuringAllocator*>(context);
        auto* start = static_cast<std::size_t*>(block) - 2;
        self->current -= static_cast<double>(start[0]);
        std::free(start);
    }
};

enum class Implementation { core, literal };

struct Trained {
    testing::TrainedModel model;
    double seconds = 0;
    TrainOutcome outcome = TrainOutcome::converged;
};

// Builds the sample set the way the training gateway does, times the
// training alone, and extracts the model in host form.
Trained train(Implementation which, const std::vector<testing::TaskMatrices>& tasks, const KernelSetup& kernels,
              double C, MeasuringAllocator& memory) {
    const Allocator allocator = memory.allocator();
    const std::vector<TaskData> views = testing::taskViews(tasks);
    SampleSet set;
    PerSampleArrays extras;
    if (buildSampleSet(views.data(), views.size(), BuildFor::training, allocator, set, extras) != Status::ok) {
        std::abort();
    }
    SolverState state;
    state.alpha = extras.alpha;
    state.errorCache = extras.errorCache;
    state.C = C;
    if (obtainTaskBias(allocator, tasks.size(), state) != Status::ok) std::abort();
    Training training{set, kernels, state};

    Trained result;
    const double start = nowSeconds();
    result.outcome = which == Implementation::core
                         ? trainModel(training)
                         : reference::trainModel(training, defaultPairStepLimit(set.sampleCount));
    result.seconds = nowSeconds() - start;

    result.model = testing::extractTrainedModel(set, state);
    giveBack(allocator, state.taskBias);
    giveBack(allocator, extras.errorCache);
    giveBack(allocator, extras.alpha);
    releaseSampleSet(set, allocator);
    return result;
}

uint64_t modelHash(const Trained& t) {
    BitHash h;
    const testing::TrainedModel& m = t.model;
    for (const auto* v : {&m.supportAlpha, &m.supportTaskIds, &m.taskBias, &m.supportRows, &m.supportLabels}) {
        h.add(v->data(), v->size() * sizeof(double));
    }
    h.add(&m.supportCount, sizeof m.supportCount);
    const int outcome = static_cast<int>(t.outcome);
    h.add(&outcome, sizeof outcome);
    return h.value;
}

struct Predicted {
    double seconds = 0;
    double errorRate = 0;
    uint64_t hash = 0;
};

Predicted predict(Implementation which, const std::vector<testing::TaskMatrices>& tasks, const KernelSetup& kernels,
                  const testing::TrainedModel& trained, MeasuringAllocator& memory) {
    const Allocator allocator = memory.allocator();
    const std::vector<TaskData> views = testing::taskViews(tasks);
    SampleSet set;
    PerSampleArrays extras;
    if (buildSampleSet(views.data(), views.size(), BuildFor::prediction, allocator, set, extras) != Status::ok) {
        std::abort();
    }
    const std::size_t n = static_cast<std::size_t>(trained.supportCount);
    std::vector<int32_t> taskIds(n);
    std::vector<std::vector<double>> rows(n, std::vector<double>(static_cast<std::size_t>(trained.dimension)));
    std::vector<const double*> rowRefs(n);
    for (std::size_t j = 0; j < n; ++j) {
        taskIds[j] = static_cast<int32_t>(trained.supportTaskIds[j]);
        for (int32_t f = 0; f < trained.dimension; ++f) rows[j][f] = trained.supportRows[j + f * n];
        rowRefs[j] = rows[j].data();
    }
    const Model model{trained.supportAlpha.data(), taskIds.data(), trained.taskBias.data(), rowRefs.data(),
                      trained.supportLabels.data(), trained.supportCount, trained.dimension};
    Predicted result;
    const double start = nowSeconds();
    result.errorRate = which == Implementation::core
                           ? predictLabels(set, kernels, model, extras.predictedLabels)
                           : reference::predictLabels(set, kernels, model, extras.predictedLabels);
    result.seconds = nowSeconds() - start;
    BitHash h;
    h.add(extras.predictedLabels, set.sampleCount * sizeof(int32_t));
    h.add(result.errorRate);
    result.hash = h.value;
    giveBack(allocator, extras.predictedLabels);
    releaseSampleSet(set, allocator);
    return result;
}

struct Options {
    bool quick = false;
    bool profile = false;
    std::vector<BenchCase> cases;  // --case problems instead of the set
    bool literal = true;
    double literalSeconds = 600;
    std::string only;
};

struct Row {
    BenchCase c;
    Measurement core, literal, peer;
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

Row measure(const BenchCase& c, const Options& options) {
    Row row{c, {}, {}, {}};
    const auto tasks = generateTasks(c, c.samples, 1);
    const auto test = generateTasks(c, c.testSamples, 2);
    const KernelSetup kernels = kernelsOf(c);

    row.core = runIsolated(
        [&](Measurement& m) {
            MeasuringAllocator memory;
            Trained trained;
            m.trainSeconds = fastestOf([&] {
                trained = train(Implementation::core, tasks, kernels, c.C, memory);
                return trained.seconds;
            });
            m.modelHash = modelHash(trained);
            m.supportCount = trained.model.supportCount;
            Predicted fast, literal;
            m.predictSeconds = fastestOf([&] {
                fast = predict(Implementation::core, test, kernels, trained.model, memory);
                return fast.seconds;
            });
            m.otherSeconds = fastestOf([&] {
                literal = predict(Implementation::literal, test, kernels, trained.model, memory);
                return literal.seconds;
            });
            m.predictionHash = fast.hash;
            m.otherHash = literal.hash;
            m.errorRate = fast.errorRate;
            m.peakWorkingBytes = memory.peak;
        },
        24 * 3600);
    if (options.literal) {
        row.literal = runIsolated(
            [&](Measurement& m) {
                MeasuringAllocator memory;
                Trained trained;
                m.trainSeconds = fastestOf([&] {
                    trained = train(Implementation::literal, tasks, kernels, c.C, memory);
                    return trained.seconds;
                });
                m.modelHash = modelHash(trained);
                m.supportCount = trained.model.supportCount;
                m.peakWorkingBytes = memory.peak;
            },
            options.literalSeconds);
    }
    if (c.tasks == 1 && libsvmAvailable()) {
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

int profile(const Options& options) {
    for (const BenchCase& c : options.cases.empty() ? benchCases(options.quick) : options.cases) {
        if (!options.only.empty() && c.name.find(options.only) == std::string::npos) continue;
        MeasuringAllocator memory;
        const KernelSetup kernels = kernelsOf(c);
        const Trained trained = train(Implementation::core, generateTasks(c, c.samples, 1), kernels, c.C, memory);
        const Predicted p = predict(Implementation::core, generateTasks(c, c.testSamples, 2), kernels, trained.model,
                                    memory);
        std::printf("%s: trained in %s, %d support vectors; predicted in %s\n", c.name.c_str(),
                    seconds(trained.seconds).c_str(), trained.model.supportCount, seconds(p.seconds).c_str());
        std::fflush(stdout);
    }
    return 0;
}

int run(const Options& options) {
    if (options.profile) return profile(options);
    std::printf("| problem | nSV | train | literal | speed-up | LIBSVM | core / LIBSVM | predict | literal | "
                "speed-up | working MB | peak RSS MB | LIBSVM RSS MB | same bits |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
    std::fflush(stdout);
    std::vector<double> trainGains, predictGains, gaussianPeer, linearPeer;
    bool allSame = true;
    for (const BenchCase& c : options.cases.empty() ? benchCases(options.quick) : options.cases) {
        if (!options.only.empty() && c.name.find(options.only) == std::string::npos) continue;
        const Row r = measure(c, options);
        if (!r.core.finished) {
            std::printf("| %s | core run failed |\n", c.name.c_str());
            allSame = false;
            continue;
        }
        std::string literal = "-", gain = "-", same = "predict";
        bool sameBits = r.core.predictionHash == r.core.otherHash;
        if (options.literal && r.literal.finished) {
            literal = seconds(r.literal.trainSeconds);
            trainGains.push_back(r.literal.trainSeconds / r.core.trainSeconds);
            gain = ratio(trainGains.back());
            sameBits = sameBits && r.literal.modelHash == r.core.modelHash;
            same = "train+predict";
        } else if (options.literal) {
            literal = "> " + seconds(options.literalSeconds);
            gain = ratio(options.literalSeconds / r.core.trainSeconds, true);
        }
        allSame = allSame && sameBits;
        predictGains.push_back(r.core.otherSeconds / r.core.predictSeconds);
        std::string peer = "-", versus = "-", peerRss = "-";
        if (r.peerRan && r.peer.finished) {
            peer = seconds(r.peer.trainSeconds) + " (" + std::to_string(r.peer.supportCount) + " SV)";
            std::vector<double>& peerRatios = c.gaussian ? gaussianPeer : linearPeer;
            peerRatios.push_back(r.core.trainSeconds / r.peer.trainSeconds);
            versus = ratio(peerRatios.back());
            peerRss = megabytes(r.peer.rssGrowthBytes);
        }
        std::printf("| %s | %lld | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s %s |\n", c.name.c_str(),
                    static_cast<long long>(r.core.supportCount), seconds(r.core.trainSeconds).c_str(),
                    literal.c_str(), gain.c_str(), peer.c_str(), versus.c_str(),
                    seconds(r.core.predictSeconds).c_str(), seconds(r.core.otherSeconds).c_str(),
                    ratio(predictGains.back()).c_str(), megabytes(r.core.peakWorkingBytes).c_str(),
                    megabytes(r.core.rssGrowthBytes).c_str(), peerRss.c_str(), sameBits ? "yes" : "NO",
                    same.c_str());
        std::fflush(stdout);
    }
    std::printf("\nGeometric means: training %s faster than the literal model (%zu problems where it finished), "
                "prediction %s faster (%zu problems); core time / LIBSVM time %s on %zu single-task Gaussian "
                "problems, %s on %zu linear ones.\n",
                geometricMean(trainGains).c_str(), trainGains.size(), geometricMean(predictGains).c_str(),
                predictGains.size(), geometricMean(gaussianPeer).c_str(), gaussianPeer.size(),
                geometricMean(linearPeer).c_str(), linearPeer.size());
    if (!allSame) std::printf("OUTPUTS DIFFER from the literal model.\n");
    return allSame ? 0 : 1;
}

}  // namespace
}  // namespace quorvel::bench

int main(int argc, char** argv) {
    quorvel::bench::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            options.quick = true;
        } else if (a == "--profile") {
            options.profile = true;
        } else if (a == "--case" && i + 1 < argc) {
            char kind[16];
            unsigned n = 0, d = 0, t = 0;
            if (std::sscanf(argv[++i], "%15[a-z],%u,%u,%u", kind, &n, &d, &t) != 4 || t == 0) return 2;
            const bool gaussian = std::strcmp(kind, "gauss") == 0;
            const auto features = static_cast<int32_t>(d);
            options.cases.push_back(quorvel::bench::caseOf(gaussian, n, features, static_cast<int32_t>(t)));
        } else if (a == "--no-literal") {
            options.literal = false;
        } else if (a == "--literal-seconds" && i + 1 < argc) {
            options.literalSeconds = std::atof(argv[++i]);
        } else if (a == "--only" && i + 1 < argc) {
            options.only = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--quick] [--only TEXT] [--case gauss|linear,N,d,T]... [--literal-seconds S] "
                         "[--no-literal] [--profile]\n",
                         argv[0]);
            return 2;
        }
    }
    return quorvel::bench::run(options);
}
