// Kernel columns of the multi-task matrix Q, computed densely, several
// samples at a time, over an index range so that the work can be split.
#pragma once

#include <cstdint>

#include "kernel_batch.h"
#include "kernels.h"
#include "samples.h"

namespace quorvel {

// The fixed parts of every column computation of one training call.
struct ColumnContext {
    const SampleSet* set = nullptr;
    KernelSetup kernels;
    KernelPlan plan;
    double invMu = 0.0;        // 1 / mu
    double* scratch = nullptr; // 4 * maxColumnsAtOnce * N doubles
};

// Columns computed in one pass: the rows of their samples are compared with
// each row of the range once. A pair step asks for one or two; the
// gradient rebuild for four free samples' at a time, over a tile of rows
// packed once for all of them.
constexpr int32_t maxColumnsAtOnce = 4;

struct ColumnRequest {
    int32_t count = 0;                       // 1 .. maxColumnsAtOnce
    int32_t sample[maxColumnsAtOnce] = {};   // i
    double* column[maxColumnsAtOnce] = {};   // N doubles, written at the positions computed
};

// Q(i, k) = (y_i * y_k) * (Ks(i, k) + [t_i == t_k] * (Kt(i, k) * (1 / mu))),
// a Gaussian kernel's exp by approxExps (exp_enclosure.h): within 2^-45 of
// the C library's exp, and the same bits on every machine and path.
inline double columnEntry(double yi, double yk, bool sameTask, double shared, double task, double invMu) {
    const double value = sameTask ? shared + task * invMu : shared;
    return (yi * yk) * value;
}

// For every position p in from .. to - 1 and k = indices[p]: writes
// column[c][k] = Q(sample[c], k) for each requested column c. Uses the
// scratch at positions from .. to - 1 only, so disjoint ranges may run at
// the same time. The values do not depend on how the positions are split.
// Requires: indices ascending over from .. to - 1 (so the samples of a task
// are one run of positions: the task kernel is computed there alone).
// packed, when not null: the rows of positions from .. to - 1 as packRows
// (kernel_batch.h) lays them out, which the shared kernel's sums then read.
void computeColumnRange(const ColumnContext& context, const ColumnRequest& request, const int32_t* indices,
                        int32_t from, int32_t to, const double* packed = nullptr);

// Q(i, i): the diagonal, from the row with itself as the columns form it.
double diagonalEntry(const ColumnContext& context, int32_t i);

}  // namespace quorvel
