// LIBSVM on the same single-task problem, as the yardstick for speed.
//
// With one task, the multi-task kernel of two kernels of one kind (and one
// width) is (1 + 1/mu) times that kernel, so the problem is LIBSVM's C-SVC
// with the RBF kernel, gamma = 1 / (2 width^2) (or the linear kernel), and
// C times (1 + 1/mu); LIBSVM's multipliers are ours times (1 + 1/mu).
#pragma once

#include <vector>

#include "isolated.h"
#include "problems.h"

namespace quorvel::bench {

// Whether the bench was built with LIBSVM (Debian libsvm-dev).
bool libsvmAvailable();

// Trains on the task (timed), predicts the test rows (timed); fills the
// support count and the test error rate.
void runLibsvm(const BenchCase& c, const testing::TaskMatrices& train, const testing::TaskMatrices& test,
               Measurement& m);

// The bytes of LIBSVM's precomputed matrix of that many rows: (N + 2)
// nodes of 16 bytes a row.
double precomputedBytes(uint32_t samples);

// LIBSVM's C-SVC (same C) on the precomputed multi-task Gram matrix
// K = Ks + [same task] Kt / mu of every training row, as a user would hand
// it over: one shared bias instead of one per task, so a different model
// from ours when T > 1. The timed part builds the matrix (one thread, the
// core's kernelValue, each pair once) and trains; fills trainSeconds and
// the support count.
void runLibsvmPrecomputed(const BenchCase& c, const std::vector<testing::TaskMatrices>& tasks, Measurement& m);

}  // namespace quorvel::bench
