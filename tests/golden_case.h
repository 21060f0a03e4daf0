// Reads one golden case: the inputs of a training call and a prediction
// call, and the outputs that independent implementations computed.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quorvel::testing {

// A matrix as the host holds it: column-major.
struct Matrix {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<double> data;
    double at(std::size_t r, std::size_t c) const { return data[r + c * rows]; }
};

struct TaskMatrices {
    Matrix X;
    Matrix y;
};

struct GoldenCase {
    std::string name;
    std::vector<TaskMatrices> tasks;
    std::vector<TaskMatrices> test;
    Matrix ktype, kwidth, mu, C;
    std::map<std::string, Matrix> expected;  // expect_alpha ... expect_terr
};

// The directory of the bundled cases (set by the build).
std::string goldenDirectory();
std::vector<std::string> goldenCaseNames();
GoldenCase readGoldenCase(const std::string& name);

// A problem with the optimum of its dual, computed by a general QP solver
// (tests/data/optima).
struct OptimumCase {
    std::string name;
    std::vector<TaskMatrices> tasks;
    std::vector<TaskMatrices> test;
    Matrix ktype, kwidth, mu, C;
    Matrix alpha;      // the optimal multipliers, samples task by task
    Matrix bias;       // one per task
    double objective;  // sum(alpha) - 1/2 alpha'Q alpha at the optimum
};
std::vector<std::string> optimumCaseNames();
OptimumCase readOptimumCase(const std::string& name);

}  // namespace quorvel::testing
