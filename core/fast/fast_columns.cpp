#include "fast_columns.h"

#include <cstddef>

#include "exp_enclosure.h"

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

// The first position p of from .. to - 1 with taskIds[indices[p]] > t (or
// >= t when inclusive is false). indices ascend and a task's samples are
// one block, so the task ids along the positions never decrease.
int32_t firstPastTask(const SampleSet& set, const int32_t* indices, int32_t from, int32_t to, int32_t t,
                      bool inclusive) {
    while (from < to) {
        const int32_t middle = from + (to - from) / 2;
        const int32_t id = set.taskIds[indices[middle]];
        if (inclusive ? id <= t : id < t) {
            from = middle + 1;
        } else {
            to = middle;
        }
    }
    return from;
}

// The raw sums the kernel needs at positions from .. to - 1 for the columns of
// request, into their scratch; from the packed rows of those positions when
// packed is not null.
void sumsFor(const ColumnContext& context, const ColumnRequest& request, const KernelSpec& kernel, const int32_t* indices,
             int32_t from, int32_t to, const double* packed = nullptr) {
    if (to <= from) return;
    const SampleSet& set = *context.set;
    const double* fixed[maxColumnsAtOnce] = {};
    RawSums out[maxColumnsAtOnce];
    for (int32_t c = 0; c < request.count; ++c) {
        const ColumnScratch s = scratchOf(context, c);
        fixed[c] = set.rows[request.sample[c]];
        out[c].dot = isLinear(kernel) ? s.dot + from : nullptr;
        out[c].distance = isLinear(kernel) ? nullptr : s.distance + from;
    }
    if (packed != nullptr) {
        rawSumsOfPacked(FixedRow::first, fixed, request.count, packed, to - from, set.dimension, out);
        return;
    }
    rawSumsOfRows(FixedRow::first, fixed, request.count, set.rows, indices + from, to - from, set.dimension, out);
}

// Column c of request from the kernel values at positions from .. to - 1
// (shared[p - from]; task[p - from] where p lies in the task's positions
// taskFrom .. taskTo - 1, the only ones that read it).
void writeColumn(const ColumnContext& context, const ColumnRequest& request, int32_t c, const int32_t* indices,
                 int32_t from, int32_t to, const double* shared, const double* task, int32_t taskFrom,
                 int32_t taskTo) {
    const SampleSet& set = *context.set;
    const double yi = set.labels[request.sample[c]];
    double* column = request.column[c];
    auto write = [&](int32_t a, int32_t b, bool sameTask) {
        for (int32_t p = a; p < b; ++p) {
            const int32_t k = indices[p];
            column[k] = columnEntry(yi, set.labels[k], sameTask, shared[p - from], sameTask ? task[p - from] : 0.0,
                                    context.invMu);
        }
    };
    write(from, taskFrom, false);
    write(taskFrom, taskTo, true);
    write(taskTo, to, false);
}

// Entries from .. to - 1 of the kernel values from the raw sums: the dot
// products themselves, or exp((distance * -0.5) / (width * width)) by
// approxExps (within 2^-45 of exp, and the same bits on every machine).
const double* fastKernelValues(const KernelSpec& kernel, const double* dot, const double* distance, int32_t from,
                               int32_t to, double* values) {
    if (isLinear(kernel)) return dot;
    const double scale = kernel.width * kernel.width;
    for (int32_t j = from; j < to; ++j) values[j] = (distance[j] * gaussianExponentFactor) / scale;
    approxExps(values + from, to - from, values + from);
    return values;
}

// The kernel value of a row with itself, as the columns form it.
double fastSelfValue(const SampleSet& set, int32_t i, const KernelSpec& kernel) {
    double dot = 0.0, distance = 0.0;
    RawSums out;
    out.dot = isLinear(kernel) ? &dot : nullptr;
    out.distance = isLinear(kernel) ? nullptr : &distance;
    rawSums(FixedRow::first, set.rows[i], set.rows, &i, 1, set.dimension, out);
    double value = 0.0;
    return *fastKernelValues(kernel, &dot, &distance, 0, 1, &value);
}

}  // namespace

void computeColumnRange(const ColumnContext& context, const ColumnRequest& request, const int32_t* indices,
                        int32_t from, int32_t to, const double* packed) {
    if (to <= from) return;
    const SampleSet& set = *context.set;
    const KernelSpec& sharedKernel = context.kernels.sharedKernel;
    const KernelSpec& taskKernel = context.kernels.taskKernel;
    // Every position needs the shared kernel; only those of the column's own
    // task need the task kernel, so its sums and exps are taken there alone.
    sumsFor(context, request, sharedKernel, indices, from, to, packed);
    int32_t taskFrom[maxColumnsAtOnce] = {}, taskTo[maxColumnsAtOnce] = {};
    for (int32_t c = 0; c < request.count; ++c) {
        const int32_t t = set.taskIds[request.sample[c]];
        taskFrom[c] = firstPastTask(set, indices, from, to, t, false);
        taskTo[c] = firstPastTask(set, indices, taskFrom[c], to, t, true);
    }
    const bool ownSums = !context.plan.sameValues && isLinear(sharedKernel) != isLinear(taskKernel);
    if (ownSums) {
        // The task kernel's raw sums: for all columns at once when their
        // tasks agree, else column by column.
        bool oneTask = true;
        for (int32_t c = 1; c < request.count; ++c) {
            oneTask = oneTask && taskFrom[c] == taskFrom[0] && taskTo[c] == taskTo[0];
        }
        if (oneTask) {
            sumsFor(context, request, taskKernel, indices, taskFrom[0], taskTo[0]);
        } else {
            for (int32_t c = 0; c < request.count; ++c) {
                ColumnRequest single;
                single.count = 1;
                single.sample[0] = request.sample[c];
                single.column[0] = request.column[c];
                ColumnContext own = context;
                own.scratch = scratchOf(context, c).dot;  // column c's scratch as the first's
                sumsFor(own, single, taskKernel, indices, taskFrom[c], taskTo[c]);
            }
        }
    }
    for (int32_t c = 0; c < request.count; ++c) {
        // fastKernelValues reads and writes position p - from of the offset arrays.
        const ColumnScratch s = scratchOf(context, c);
        const double* shared = fastKernelValues(sharedKernel, s.dot + from, s.distance + from, 0, to - from, s.shared + from);
        const double* task = context.plan.sameValues ? shared
                                                     : fastKernelValues(taskKernel, s.dot + from, s.distance + from,
                                                                        taskFrom[c] - from, taskTo[c] - from,
                                                                        s.task + from);
        writeColumn(context, request, c, indices, from, to, shared, task, taskFrom[c], taskTo[c]);
    }
}

double diagonalEntry(const ColumnContext& context, int32_t i) {
    const SampleSet& set = *context.set;
    const double shared = fastSelfValue(set, i, context.kernels.sharedKernel);
    const double task = fastSelfValue(set, i, context.kernels.taskKernel);
    return columnEntry(set.labels[i], set.labels[i], true, shared, task, context.invMu);
}

}  // namespace quorvel
