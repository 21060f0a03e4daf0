/*
 * Turns a short description of a benchmark problem into the two kernels and the labelled matrices
 * that a run trains and predicts on. A case comes from the built-in list or from parsed text,
 * passes through the name and availability filter, and is then expanded by kernelsOf and
 * generateTasks. Each builder writes the case's name last, because the name is put together from
 * the other fields and is also what the filter searches. Calls share no mutable state, so a case,
 * a row count and a seed settle the generated rows. Matrices are stored column by column: feature
 * f of row j of m sits at j + f * m.
 */
#include "problems.h"

#include <cmath>
#include <cstdio>
#include <random>

namespace quorvel::bench {

namespace {

const char* const fashionDir = "/usr/share/datasets/fashion-mnist/";

// KernelPair::same gives an empty text; describe never asks for it, since such cases are named by
// their single kernel.
const char* pairName(KernelPair pair) {
    switch (pair) {
        case KernelPair::wideShared: return "gauss 2:1";
        case KernelPair::narrowShared: return "gauss 1:2";
        case KernelPair::gaussLinear: return "gauss+linear";
        case KernelPair::linearGauss: return "linear+gauss";
        default: return "";
    }
}

// Must run after the fields it reads are final. C appears only when it differs from 1, and mu and
// testSamples never do, so cases differing only in those share a name. Example: "gauss 2:1 N=5000
// d=10 T=5 uneven C=0.1".
std::string describe(const BenchCase& c) {
    std::string name = c.source == Source::fashion ? "fashion"
                       : c.oneKernel()             ? (c.gaussian ? "gauss" : "linear")
                                                   : pairName(c.pair);
    name += " N=" + std::to_string(c.samples) + " d=" + std::to_string(c.features) + " T=" + std::to_string(c.tasks);
    if (c.uneven) name += " uneven";
    if (c.C != 1.0) {
        char text[32];
        std::snprintf(text, sizeof text, " C=%g", c.C);
        name += text;
    }
    return name;
}

// Rows of task t when samples are spread over the tasks.
std::size_t taskRows(const BenchCase& c, uint32_t samples, int32_t t) {
    // The even split hands the remainder to the first tasks: 10 rows over 3 tasks give 4, 3 and 3.
    const auto T = static_cast<uint32_t>(c.tasks);
    if (!c.uneven) return samples / T + (static_cast<uint32_t>(t) < samples % T ? 1 : 0);
    // Shares 1 : 2 : ... : T; the last task takes what rounding leaves.
    const uint32_t parts = T * (T + 1) / 2;
    // Each earlier share is rounded down exactly as in the return below, so the shares add up to
    // samples. With 10 rows and 3 tasks, parts is 6, the first two tasks get 1 and 3, and the last
    // gets 10 - 4 = 6.
    uint32_t before = 0;
    for (int32_t s = 0; s < t; ++s) before += samples * static_cast<uint32_t>(s + 1) / parts;
    if (static_cast<uint32_t>(t) + 1 == T) return samples - before;
    return samples * static_cast<uint32_t>(t + 1) / parts;
}

// The whole of one gzipped IDX file of Fashion-MNIST, through gzip, or
// nothing when it cannot be read.
std::vector<unsigned char> readGzipped(const std::string& path) {
    std::vector<unsigned char> bytes;
    FILE* in = popen(("gzip -dc '" + path + "' 2>/dev/null").c_str(), "r");
    if (in == nullptr) return bytes;
    unsigned char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    // A failing gzip may already have delivered some bytes; dropping them makes a missing or
    // damaged file look the same to the caller, as empty.
    if (pclose(in) != 0) bytes.clear();
    return bytes;
}

// Task 1: shirts (+1) against T-shirts (-1); task 2: pullovers (+1) against
// coats (-1). The first rows of those classes in file order, pixels scaled
// to [0, 1].
std::vector<testing::TaskMatrices> fashionTasks(const BenchCase& c, uint32_t samples, uint64_t seed) {
    // Seed 1 picks the training files and any other value the test files; nothing here is random.
    const std::string prefix = std::string(fashionDir) + (seed == 1 ? "train" : "t10k");
    const std::vector<unsigned char> images = readGzipped(prefix + "-images-idx3-ubyte.gz");
    const std::vector<unsigned char> labels = readGzipped(prefix + "-labels-idx1-ubyte.gz");
    const std::size_t d = 784;
    // An IDX image file starts with 16 header bytes and a label file with 8. Checking this first
    // keeps the unsigned subtraction below from wrapping.
    if (images.size() < 16 || labels.size() < 8) return {};
    const std::size_t count = labels.size() - 8;
    // One image per label, with no bytes over, is what keeps the pixel indexing below within the
    // buffer.
    if (images.size() != 16 + count * d) return {};
    // One row per task, the class labelled +1 first and the one labelled -1 second.
    const int classes[2][2] = {{6, 0}, {2, 4}};
    std::vector<testing::TaskMatrices> tasks;
    for (int32_t t = 0; t < c.tasks && t < 2; ++t) {
        std::vector<std::size_t> picked;
        // Stops at the task's share or at the end of the file, so a task may hold fewer rows than
        // asked for. The two classes are taken as they come, not balanced.
        for (std::size_t i = 0; i < count && picked.size() < taskRows(c, samples, t); ++i) {
            if (labels[8 + i] == classes[t][0] || labels[8 + i] == classes[t][1]) picked.push_back(i);
        }
        const std::size_t m = picked.size();
        testing::TaskMatrices task;
        task.X = {m, d, std::vector<double>(m * d)};
        task.y = {m, 1, std::vector<double>(m)};
        for (std::size_t j = 0; j < m; ++j) {
            for (std::size_t f = 0; f < d; ++f) task.X.data[j + f * m] = images[16 + picked[j] * d + f] / 255.0;
            task.y.data[j] = labels[8 + picked[j]] == classes[t][0] ? 1.0 : -1.0;
        }
        tasks.push_back(std::move(task));
    }
    return tasks;
}

}  // namespace

BenchCase caseOf(bool gaussian, uint32_t samples, int32_t features, int32_t tasks) {
    // The values follow the order of the members in BenchCase; those not listed keep their
    // defaults.
    BenchCase c{"", samples, features, tasks, gaussian};
    c.testSamples = samples < 2000 ? samples : 2000;
    c.name = describe(c);
    return c;
}

BenchCase variantOf(BenchCase c, KernelPair pair, bool uneven, double C) {
    c.pair = pair;
    c.uneven = uneven;
    c.C = C;
    // kernelsOf gives both terms the type that gaussian says and then turns at most one of them
    // linear, so a mixed pair has to start from Gaussian.
    if (pair != KernelPair::same) c.gaussian = true;
    c.name = describe(c);
    return c;
}

BenchCase fashionCase(uint32_t samplesPerTask) {
    // samples counts both tasks together: 1000 per task makes 2000.
    BenchCase c{"", 2 * samplesPerTask, 784, 2, true};
    c.source = Source::fashion;
    c.testSamples = c.samples;
    c.name = describe(c);
    return c;
}

std::vector<BenchCase> benchCases(bool quick) {
    auto gauss = [](uint32_t n, int32_t d, int32_t t) { return caseOf(true, n, d, t); };
    auto linear = [](uint32_t n, int32_t d, int32_t t) { return caseOf(false, n, d, t); };
    auto mixed = [](KernelPair pair, uint32_t n, int32_t d, int32_t t) {
        return variantOf(caseOf(true, n, d, t), pair, false, 1.0);
    };
    std::vector<BenchCase> cases;
    if (quick) {
        return {gauss(200, 2, 1), gauss(300, 10, 3), linear(200, 5, 2),
                mixed(KernelPair::wideShared, 300, 5, 2), mixed(KernelPair::gaussLinear, 200, 5, 2),
                variantOf(gauss(300, 5, 3), KernelPair::linearGauss, true, 0.1)};
    }
    // About half an hour in all on a busy machine, most of it the literal trainings.
    cases = {
        // How the time grows with N: one task, ten features.
        gauss(1000, 10, 1), gauss(2000, 10, 1), gauss(5000, 10, 1), gauss(10000, 10, 1), gauss(20000, 10, 1),
        // Fewer and more features.
        gauss(200, 2, 1), gauss(1000, 50, 1), gauss(2000, 50, 1), gauss(5000, 100, 1),
        // Several tasks.
        gauss(1000, 10, 5), gauss(5000, 20, 20),
        // Two kernels that differ.
        mixed(KernelPair::wideShared, 5000, 10, 1), mixed(KernelPair::narrowShared, 5000, 10, 1),
        mixed(KernelPair::wideShared, 5000, 10, 5), mixed(KernelPair::narrowShared, 5000, 10, 5),
        mixed(KernelPair::gaussLinear, 1000, 10, 5), mixed(KernelPair::linearGauss, 1000, 10, 5),
        mixed(KernelPair::wideShared, 5000, 20, 20),
        // Tasks of uneven sizes, and C beside 1.
        variantOf(gauss(5000, 10, 5), KernelPair::same, true, 1.0),
        variantOf(gauss(5000, 10, 5), KernelPair::wideShared, true, 1.0),
        variantOf(gauss(5000, 10, 1), KernelPair::same, false, 0.1),
        variantOf(gauss(5000, 10, 1), KernelPair::same, false, 10.0),
        variantOf(gauss(5000, 10, 5), KernelPair::wideShared, false, 0.1),
        // Real data.
        fashionCase(1000),
        // Linear kernels.
        // (A linear literal training runs for minutes from N = 2000 on.)
        linear(200, 2, 1), linear(1000, 10, 1), linear(2000, 10, 4),
    };
    return cases;
}

// c is written only when the text parses; on false it keeps what it held.
bool parseCase(const std::string& text, BenchCase& c) {
    char kind[16] = {}, uneven[16] = {};
    unsigned n = 0, d = 0, t = 0;
    double C = 1.0;
    // The width 15 leaves room for the terminating zero, and the set of characters stops kind at
    // the first comma. Fields missing at the end keep the defaults above, so four are enough.
    const int fields = std::sscanf(text.c_str(), "%15[a-z0-9:+],%u,%u,%u,%lf,%15s", kind, &n, &d, &t, &C, uneven);
    if (fields < 4 || t == 0 || n == 0) return false;
    const std::string k = kind;
    if (k == "fashion") {
        // N covers both tasks, so it is halved here and doubled again in fashionCase; an odd N
        // loses one. The other fields are ignored.
        c = fashionCase(n / 2);
        return true;
    }
    const struct {
        const char* name;
        bool gaussian;
        KernelPair pair;
    } kinds[] = {{"gauss", true, KernelPair::same},           {"linear", false, KernelPair::same},
                 {"gauss2:1", true, KernelPair::wideShared},  {"gauss1:2", true, KernelPair::narrowShared},
                 {"gauss+linear", true, KernelPair::gaussLinear}, {"linear+gauss", true, KernelPair::linearGauss}};
    for (const auto& entry : kinds) {
        if (k != entry.name) continue;
        c = variantOf(caseOf(entry.gaussian, n, static_cast<int32_t>(d), static_cast<int32_t>(t)), entry.pair,
                      std::string(uneven) == "uneven", C);
        return true;
    }
    return false;
}

// Squared distances between generated rows average 2d, so a width of sqrt(d) keeps the kernel
// values in a similar range as d grows.
double gaussianWidth(const BenchCase& c) { return std::sqrt(static_cast<double>(c.features)); }

// Both terms start alike and the pair then changes one of them. With 16 features the width is 4;
// wideShared lowers the task width to 2 and narrowShared raises it to 8.
KernelSetup kernelsOf(const BenchCase& c) {
    KernelSetup k;
    const double width = gaussianWidth(c);
    const int32_t type = c.gaussian ? 1 : 0;
    k.sharedKernel = {type, width};
    k.taskKernel = {type, width};
    switch (c.pair) {
        case KernelPair::wideShared: k.taskKernel.width = width / 2; break;
        case KernelPair::narrowShared: k.taskKernel.width = width * 2; break;
        case KernelPair::gaussLinear: k.taskKernel.kernelType = 0; break;
        case KernelPair::linearGauss: k.sharedKernel.kernelType = 0; break;
        default: break;
    }
    k.mu = c.mu;
    return k;
}

// Looks for one of the four files and takes it as a sign of the whole set.
bool fashionAvailable() {
    FILE* f = std::fopen((std::string(fashionDir) + "t10k-labels-idx1-ubyte.gz").c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

std::vector<BenchCase> namedAndAvailable(const std::vector<BenchCase>& cases, const std::string& only) {
    std::vector<BenchCase> chosen;
    for (const BenchCase& c : cases) {
        // The match is a case-sensitive part of the name. It comes before the availability test,
        // so the notice appears only for cases that were asked for.
        if (!only.empty() && c.name.find(only) == std::string::npos) continue;
        if (c.source == Source::fashion && !fashionAvailable()) {
            std::printf("(%s left out: Debian's dataset-fashion-mnist is not installed)\n", c.name.c_str());
            continue;
        }
        chosen.push_back(c);
    }
    return chosen;
}

std::vector<testing::TaskMatrices> generateTasks(const BenchCase& c, uint32_t samples, uint64_t seed) {
    if (c.source == Source::fashion) return fashionTasks(c, samples, seed);
    const std::size_t d = static_cast<std::size_t>(c.features);
    std::mt19937_64 rules(7);  // the same rules for training and test rows
    std::mt19937_64 random(seed);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform(0, 1);
    std::vector<double> common(d);
    for (double& w : common) w = normal(rules);

    std::vector<testing::TaskMatrices> tasks;
    for (int32_t t = 0; t < c.tasks; ++t) {
        std::vector<double> w(d);
        // The common part has variance 1 and the task's own part 0.25, so the weights of two tasks
        // correlate at 1 / 1.25 = 0.8.
        for (std::size_t f = 0; f < d; ++f) w[f] = common[f] + 0.5 * normal(rules);
        double norm = 0;
        for (double v : w) norm += v * v;
        // Dividing by the norm gives the linear score unit variance whatever d is, so the bend and
        // the noise below keep the same weight in every problem.
        norm = std::sqrt(norm);
        const std::size_t m = taskRows(c, samples, t);
        testing::TaskMatrices task;
        task.X = {m, d, std::vector<double>(m * d)};
        task.y = {m, 1, std::vector<double>(m)};
        for (std::size_t j = 0; j < m; ++j) {
            double score = 0;
            for (std::size_t f = 0; f < d; ++f) {
                // Features, noise and the flip draw from one engine in this order; an added or
                // moved draw changes all the rows after it.
                const double v = normal(random);
                task.X.data[j + f * m] = v;
                score += v * w[f] / norm;
            }
            // A bend in the rule that only a Gaussian kernel can follow.
            const double x0 = task.X.data[j];
            // Subtracting 1, the mean of x0 squared, keeps the average score at zero. An x0 of 2
            // or -2 adds 2.1, and an x0 of 0 takes away 0.7.
            if (c.anyGaussian()) score += 0.7 * (x0 * x0 - 1);
            score += 0.3 * normal(random);
            double label = score > 0 ? 1.0 : -1.0;
            if (uniform(random) < 0.05) label = -label;
            task.y.data[j] = label;
        }
        tasks.push_back(std::move(task));
    }
    return tasks;
}

}  // namespace quorvel::bench
