#include "fast_columns.h"

#include <cstddef>

namespace quorvel {

namespace {

// The four scratch arrays of one fixed row, each N long.
struct ColumnScratch {
    double* dot;
    double* distance;
    double* shared;
    double* task;
};

ColumnScratch scratchOf(const ColumnContext& context, int32_t c) {
    const std::size_t n = context.set->sampleCount;
    double* base = context.scratch + static_cast<std::size_t>(4 * c) * n;
    return {base, base + n, base + 2 * n, base + 3 * n};
}

// The shared and task kernel values of positions from .. to - 1 from the raw
// sums there; where the plan says the two agree the task values are the
// shared ones.
void kernelPair(const ColumnContext& context, const ColumnScratch& s, int32_t from, int32_t to,
                const double*& shared, const double*& task) {
    shared = kernelValues(context.kernels.sharedKernel, s.dot, s.distance, from, to, s.shared);
    task = context.plan.sameValues ? shared
                                   : kernelValues(context.kernels.taskKernel, s.dot, s.distance, from, to, s.task);
}

}  // namespace

void computeColumnRange(const ColumnContext& context, const ColumnRequest& request, const int32_t* indices,
                        int32_t from, int32_t to) {
    if (to <= from) return;
    const SampleSet& set = *context.set;
    const double* fixed[maxColumnsAtOnce] = {};
    RawSums out[maxColumnsAtOnce];
    ColumnScratch scratch[maxColumnsAtOnce];
    for (int32_t c = 0; c < request.count; ++c) {
        fixed[c] = set.rows[request.sample[c]];
        scratch[c] = scratchOf(context, c);
        out[c].dot = context.plan.needDot ? scratch[c].dot + from : nullptr;
        out[c].distance = context.plan.needDistance ? scratch[c].distance + from : nullptr;
    }
    rawSumsOfRows(FixedRow::first, fixed, request.count, set.rows, indices + from, to - from, set.dimension, out);
    for (int32_t c = 0; c < request.count; ++c) {
        // kernelValues reads and writes position p - from of the offset arrays.
        const ColumnScratch& s = scratch[c];
        const ColumnScratch shifted{s.dot + from, s.distance + from, s.shared + from, s.task + from};
        const double* shared = nullptr;
        const double* task = nullptr;
        kernelPair(context, shifted, 0, to - from, shared, task);
        const int32_t i = request.sample[c];
        const double yi = set.labels[i];
        const int32_t ti = set.taskIds[i];
        double* column = request.column[c];
        for (int32_t p = from; p < to; ++p) {
            const int32_t k = indices[p];
            column[k] = columnEntry(yi, set.labels[k], set.taskIds[k] == ti, shared[p - from], task[p - from],
                                    context.invMu);
        }
    }
}

double diagonalEntry(const ColumnContext& context, int32_t i) {
    const SampleSet& set = *context.set;
    const double* row = set.rows[i];
    const double shared = kernelValue(row, row, set.dimension, context.kernels.sharedKernel);
    const double task = kernelValue(row, row, set.dimension, context.kernels.taskKernel);
    return columnEntry(set.labels[i], set.labels[i], true, shared, task, context.invMu);
}

}  // namespace quorvel
