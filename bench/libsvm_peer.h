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

}  // namespace quorvel::bench
