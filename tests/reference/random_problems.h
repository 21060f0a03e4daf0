// Generated training problems for the differential test: small, varied and
// full of the corners where a faster loop could round differently or skip
// work it needed (empty and single-sample tasks, duplicated rows with either
// label, exact ties, non-finite features, extreme C and mu, equal and
// different kernel widths). Reproducible from the seed.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "golden_case.h"
#include "kernels.h"

namespace quorvel::testing {

struct RandomProblem {
    std::vector<TaskMatrices> tasks;
    std::vector<TaskMatrices> test;  // never more tasks than training has
    KernelSetup kernels;
    double C = 1;
    std::string description;  // printed when a comparison fails
};

RandomProblem randomProblem(uint64_t seed);

}  // namespace quorvel::testing
