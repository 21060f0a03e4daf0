/*
 * Turns a seed into a whole multi-task problem: training and test matrices, kernels, mu, C and a
 * one-line description. Each task gets a hidden rule that labels both its training and its test
 * rows, and some problems then receive extreme or invalid values. One generator is passed by
 * reference through all the helpers, so the order of draws is part of the result: adding, removing
 * or moving a draw changes the problems that existing seeds produce.
 */
#include "random_problems.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace quorvel::testing {
namespace {

template <typename T>
T pick(std::mt19937_64& random, std::initializer_list<T> choices) {
    std::uniform_int_distribution<std::size_t> index(0, choices.size() - 1);
    return choices.begin()[index(random)];
}

constexpr double inf = std::numeric_limits<double>::infinity();

// Uses up a draw even when p is 0, which is never true because the draw lies in [0, 1).
bool chance(std::mt19937_64& random, double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; }

// How the rows of one problem are drawn.
enum class Features { gaussian, grid, wide };

// One task's rule: labels follow a noisy hyperplane or a noisy circle.
struct TaskRule {
    std::vector<double> direction;
    double shift = 0;
    bool circle = false;
};

// The grid has only five values per feature, so equal rows and tied kernel values are common. The
// distribution is built anew on each call, so no spare normal value carries over.
double feature(std::mt19937_64& random, Features kind) {
    std::normal_distribution<double> normal;
    switch (kind) {
        case Features::grid: return static_cast<double>(std::uniform_int_distribution<int>(-2, 2)(random));
        case Features::wide: return normal(random) * 1000.0;
        default: return normal(random);
    }
}

// Features of a row lie stride apart. With d 0 the row may be null, since it is then never read.
double labelFor(std::mt19937_64& random, const TaskRule& rule, const double* row, std::size_t stride,
                std::size_t d) {
    std::normal_distribution<double> normal;
    double score = rule.shift;
    for (std::size_t f = 0; f < d; ++f) {
        const double v = row[f * stride];
        score += rule.circle ? v * v : v * rule.direction[f];
    }
    // Flips the sign so that points near the origin are positive. With d 2, shift 0 and row (1, 1)
    // the score is 3 - 2 = 1, and only noise of -1 or lower turns the label to -1.
    if (rule.circle) score = 1.5 * static_cast<double>(d) - score;
    return score + 0.4 * normal(random) > 0 ? 1.0 : -1.0;
}

// A task of m rows; some rows may repeat an earlier row, with either label.
TaskMatrices drawTask(std::mt19937_64& random, const TaskRule& rule, Features kind, std::size_t m,
                      std::size_t d, double duplicateShare) {
    TaskMatrices t;
    // Stored column by column: with 3 rows, feature 2 of row 1 is at 1 + 2 * 3 = 7.
    t.X = {m, d, std::vector<double>(m * d)};
    t.y = {m, 1, std::vector<double>(m)};
    for (std::size_t j = 0; j < m; ++j) {
        if (j > 0 && chance(random, duplicateShare)) {
            // The source may itself be a copy, so one row can occur many times.
            const std::size_t from = std::uniform_int_distribution<std::size_t>(0, j - 1)(random);
            for (std::size_t f = 0; f < d; ++f) t.X.data[j + f * m] = t.X.data[from + f * m];
            t.y.data[j] = chance(random, 0.5) ? t.y.data[from] : -t.y.data[from];
            continue;
        }
        for (std::size_t f = 0; f < d; ++f) t.X.data[j + f * m] = feature(random, kind);
        const double* row = d == 0 ? nullptr : t.X.data.data() + j;  // no features: no row to point into
        t.y.data[j] = labelFor(random, rule, row, m, d);
    }
    return t;
}

// Gives 0 rows in 10% of cases, 1 row in 9%, otherwise 2 to largest, which must be at least 2.
std::size_t taskSize(std::mt19937_64& random, std::size_t largest) {
    if (chance(random, 0.1)) return 0;
    if (chance(random, 0.1)) return 1;
    return std::uniform_int_distribution<std::size_t>(2, largest)(random);
}

KernelSpec randomKernel(std::mt19937_64& random) {
    // Types 2 and -1 also select the Gaussian in the reference model. Braces fix the evaluation
    // order, so the type is drawn before the width.
    return {pick(random, {0, 0, 1, 1, 2, -1}), pick(random, {0.4, 1.0, 1.0, 2.5, 6.0})};
}

// Puts a NaN or an infinity into one feature of one training row.
void spoilOneFeature(std::mt19937_64& random, std::vector<TaskMatrices>& tasks) {
    // Tasks without any stored feature are left out; if none remains, nothing is changed.
    std::vector<std::size_t> withRows;
    for (std::size_t t = 0; t < tasks.size(); ++t) {
        if (!tasks[t].X.data.empty()) withRows.push_back(t);
    }
    if (withRows.empty()) return;
    Matrix& X = tasks[withRows[std::uniform_int_distribution<std::size_t>(0, withRows.size() - 1)(random)]].X;
    const double bad = pick(random, {std::numeric_limits<double>::quiet_NaN(), inf, -inf});
    X.data[std::uniform_int_distribution<std::size_t>(0, X.data.size() - 1)(random)] = bad;
}

}  // namespace

RandomProblem randomProblem(uint64_t seed) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> normal;
    RandomProblem problem;
    const std::size_t taskCount = std::uniform_int_distribution<std::size_t>(1, 5)(random);
    const std::size_t d = chance(random, 0.03) ? 0 : pick<std::size_t>(random, {1, 2, 2, 3, 5, 8});
    const Features kind = pick(random, {Features::gaussian, Features::gaussian, Features::grid, Features::wide});
    const double duplicateShare = chance(random, 0.3) ? 0.3 : 0.0;
    // Problems with more than two tasks get smaller ones: a pick of 40 gives 22 instead of 42. The
    // least result is 5, enough for taskSize.
    const std::size_t largest = pick<std::size_t>(random, {6, 20, 40}) / (taskCount > 2 ? 2 : 1) + 2;

    std::vector<TaskRule> rules(taskCount);
    for (TaskRule& rule : rules) {
        rule.circle = chance(random, 0.3);
        rule.shift = 0.5 * normal(random);
        for (std::size_t f = 0; f < d; ++f) rule.direction.push_back(normal(random));
    }
    for (std::size_t t = 0; t < taskCount; ++t) {
        problem.tasks.push_back(drawTask(random, rules[t], kind, taskSize(random, largest), d, duplicateShare));
    }
    // Test data may cover only the first few tasks, and any of them may be empty.
    const std::size_t testTasks = std::uniform_int_distribution<std::size_t>(1, taskCount)(random);
    for (std::size_t t = 0; t < testTasks; ++t) {
        const std::size_t m = std::uniform_int_distribution<std::size_t>(0, 12)(random);
        problem.test.push_back(drawTask(random, rules[t], kind, m, d, 0.1));
    }
    const bool spoiled = chance(random, 0.05);
    if (spoiled) spoilOneFeature(random, chance(random, 0.5) ? problem.tasks : problem.test);
    // The chance is drawn before the emptiness test, so an empty first task does not shift later
    // draws.
    const bool oddLabel = chance(random, 0.03) && !problem.tasks[0].y.data.empty();
    if (oddLabel) problem.tasks[0].y.data[0] = pick(random, {0.0, 2.0, -0.5});

    problem.kernels.sharedKernel = randomKernel(random);
    problem.kernels.taskKernel = randomKernel(random);
    // Copied before the shared width may be set to zero, so the task kernel keeps its own positive
    // width.
    if (chance(random, 0.3)) problem.kernels.taskKernel = problem.kernels.sharedKernel;
    if (chance(random, 0.03)) problem.kernels.sharedKernel.width = 0.0;
    problem.kernels.mu = pick(random, {0.1, 0.5, 1.0, 1.0, 2.0, 10.0, 1e4});
    if (chance(random, 0.02)) problem.kernels.mu = -1.0;
    // A C of 0 leaves the multipliers no room to move, while infinity removes their upper bound.
    problem.C = pick(random, {0.0, 1.5e-9, 1e-6, 0.05, 1.0, 1.0, 10.0, 1e3, inf});

    // Written last, so it shows the values after all the replacements above.
    std::ostringstream what;
    what << "seed " << seed << ": " << taskCount << " tasks of";
    for (const auto& t : problem.tasks) what << " " << t.X.rows;
    what << " rows, d " << d << ", kernels (" << problem.kernels.sharedKernel.kernelType << ", "
         << problem.kernels.sharedKernel.width << ") (" << problem.kernels.taskKernel.kernelType << ", "
         << problem.kernels.taskKernel.width << "), mu " << problem.kernels.mu << ", C " << problem.C
         << (duplicateShare > 0 ? ", duplicates" : "") << (spoiled ? ", a non-finite feature" : "")
         << (oddLabel ? ", a label off +-1" : "");
    problem.description = what.str();
    return problem;
}

}  // namespace quorvel::testing
