// The benchmark's problems: generated task lists of growing size, with one
// kernel for both terms or two that differ (widths 2:1 and 1:2, Gaussian
// with linear either way), even and uneven tasks, several C, and real data
// (Fashion-MNIST, two tasks of two classes each).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "golden_case.h"
#include "kernels.h"

namespace quorvel::bench {

// Which kernels a problem uses, the widths relative to sqrt(d).
enum class KernelPair {
    same,          // one kernel for both terms, as kind says
    wideShared,    // Gaussian widths 2:1 (shared sqrt(d), task sqrt(d) / 2)
    narrowShared,  // Gaussian widths 1:2 (shared sqrt(d), task 2 sqrt(d))
    gaussLinear,   // Gaussian shared kernel, linear task kernel
    linearGauss,   // linear shared kernel, Gaussian task kernel
};

enum class Source { generated, fashion };

struct BenchCase {
    std::string name;
    uint32_t samples;      // training samples over all tasks
    int32_t features;
    int32_t tasks;
    bool gaussian;         // with KernelPair::same: both Gaussian, else both linear
    KernelPair pair = KernelPair::same;
    bool uneven = false;   // task t + 1 of T holds a share proportional to t + 1
    double C = 1.0;
    double mu = 1.0;
    uint32_t testSamples = 0;  // prediction rows over all tasks
    Source source = Source::generated;
    // One kernel value serves both terms (both linear, or both Gaussian of one width).
    bool oneKernel() const { return pair == KernelPair::same; }
    // A Gaussian kernel in either term.
    bool anyGaussian() const { return gaussian || pair != KernelPair::same; }
};

// The set the README table is measured on; quick is a seconds-long subset.
std::vector<BenchCase> benchCases(bool quick);
// One problem of that family: C = 1, mu = 1, up to 2000 test rows.
BenchCase caseOf(bool gaussian, uint32_t samples, int32_t features, int32_t tasks);
// The same with two kernels, or uneven tasks, or another C: named after all three.
BenchCase variantOf(BenchCase c, KernelPair pair, bool uneven, double C);
// Fashion-MNIST: shirts against T-shirts and pullovers against coats, the
// given number of training samples per task.
BenchCase fashionCase(uint32_t samplesPerTask);

// A problem from "KIND,N,d,T[,C[,uneven]]", KIND one of gauss, linear,
// gauss2:1, gauss1:2, gauss+linear, linear+gauss, fashion (N over both
// tasks; d and T are 784 and 2 whatever is given). False when it does not parse.
bool parseCase(const std::string& text, BenchCase& c);

KernelSetup kernelsOf(const BenchCase& c);
double gaussianWidth(const BenchCase& c);

// Generated problems: tasks share most of one labelling rule, each with a
// twist of its own, and 5% of the labels are flipped, so that training
// leaves bound multipliers as well as free ones. seed 1 gives the training
// rows, seed 2 the test rows. Fashion-MNIST: seed 1 draws from its training
// file, seed 2 from its test file. Empty when the data are not there.
std::vector<testing::TaskMatrices> generateTasks(const BenchCase& c, uint32_t samples, uint64_t seed);

// Whether the Fashion-MNIST files (Debian dataset-fashion-mnist) are installed.
bool fashionAvailable();

// The cases whose name holds only (all when it is empty), without the
// Fashion-MNIST ones when its files are not installed (saying so).
std::vector<BenchCase> namedAndAvailable(const std::vector<BenchCase>& cases, const std::string& only);

}  // namespace quorvel::bench
