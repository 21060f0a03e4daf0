#include "problems.h"

#include <cmath>
#include <random>

namespace quorvel::bench {

BenchCase caseOf(bool gaussian, uint32_t samples, int32_t features, int32_t tasks) {
    BenchCase c{gaussian ? "gauss" : "linear", samples, features, tasks, gaussian, 1.0, 1.0,
                samples < 2000 ? samples : 2000};
    c.name += " N=" + std::to_string(samples) + " d=" + std::to_string(features) + " T=" + std::to_string(tasks);
    return c;
}

std::vector<BenchCase> benchCases(bool quick) {
    auto gauss = [](uint32_t n, int32_t d, int32_t t) { return caseOf(true, n, d, t); };
    auto linear = [](uint32_t n, int32_t d, int32_t t) { return caseOf(false, n, d, t); };
    std::vector<BenchCase> cases;
    if (quick) {
        cases = {gauss(200, 2, 1), gauss(300, 10, 3), linear(200, 5, 2)};
    } else {
        cases = {
            // How the time grows with N: one task, ten features.
            gauss(1000, 10, 1), gauss(2000, 10, 1), gauss(5000, 10, 1), gauss(10000, 10, 1), gauss(20000, 10, 1),
            // Fewer and more features.
            gauss(200, 2, 1), gauss(1000, 50, 1), gauss(2000, 50, 1), gauss(5000, 100, 1),
            // Several tasks.
            gauss(1000, 10, 5), gauss(5000, 20, 20), gauss(20000, 2, 10),
            // Linear kernels.
            linear(200, 2, 1), linear(400, 50, 2), linear(1000, 10, 1), linear(2000, 10, 4), linear(5000, 10, 1),
        };
    }
    return cases;
}

double gaussianWidth(const BenchCase& c) { return std::sqrt(static_cast<double>(c.features)); }

KernelSetup kernelsOf(const BenchCase& c) {
    KernelSetup k;
    const int32_t type = c.gaussian ? 1 : 0;
    k.sharedKernel = {type, gaussianWidth(c)};
    k.taskKernel = {type, gaussianWidth(c)};
    k.mu = c.mu;
    return k;
}

std::vector<testing::TaskMatrices> generateTasks(const BenchCase& c, uint32_t samples, uint64_t seed) {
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
        for (std::size_t f = 0; f < d; ++f) w[f] = common[f] + 0.5 * normal(rules);
        double norm = 0;
        for (double v : w) norm += v * v;
        norm = std::sqrt(norm);
        const std::size_t m = samples / c.tasks + (static_cast<uint32_t>(t) < samples % c.tasks ? 1 : 0);
        testing::TaskMatrices task;
        task.X = {m, d, std::vector<double>(m * d)};
        task.y = {m, 1, std::vector<double>(m)};
        for (std::size_t j = 0; j < m; ++j) {
            double score = 0;
            for (std::size_t f = 0; f < d; ++f) {
                const double v = normal(random);
                task.X.data[j + f * m] = v;
                score += v * w[f] / norm;
            }
            // A bend in the rule that only a Gaussian kernel can follow.
            const double x0 = task.X.data[j];
            if (c.gaussian) score += 0.7 * (x0 * x0 - 1);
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
