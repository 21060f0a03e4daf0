// The benchmark's problems: generated task lists of growing size, linear
// and Gaussian, one to twenty tasks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "golden_case.h"
#include "kernels.h"

namespace quorvel::bench {

struct BenchCase {
    std::string name;
    uint32_t samples;      // training samples over all tasks
    int32_t features;
    int32_t tasks;
    bool gaussian;         // both kernels Gaussian of one width, else both linear
    double C = 1.0;
    double mu = 1.0;
    uint32_t testSamples;  // prediction rows over all tasks
};

// The set the README table is measured on; quick is a seconds-long subset.
std::vector<BenchCase> benchCases(bool quick);
// One problem of that family: C = 1, mu = 1, up to 2000 test rows.
BenchCase caseOf(bool gaussian, uint32_t samples, int32_t features, int32_t tasks);

KernelSetup kernelsOf(const BenchCase& c);
double gaussianWidth(const BenchCase& c);

// Tasks share most of one labelling rule, each with a twist of its own, and
// 5% of the labels are flipped, so that training leaves bound multipliers
// as well as free ones. seed 1 gives the training rows, seed 2 the test rows.
std::vector<testing::TaskMatrices> generateTasks(const BenchCase& c, uint32_t samples, uint64_t seed);

}  // namespace quorvel::bench
