/*
 * Gathers samples that the caller holds task by task into one row-major block, with labels and
 * task ids in parallel arrays under the same index. buildSampleSet drives three passes: sizing,
 * obtaining, copying. The order matters, because the copy writes through row references that the
 * obtaining pass has pointed into the block. The sizing and copying passes skip the same tasks, so
 * the copy fills exactly the rows that were sized.
 */
#include "samples.h"

#include <cstdint>

namespace quorvel {

SampleSizes sizeSamples(const TaskData* tasks, std::size_t taskCount) {
    SampleSizes sizes{0, 0};
    // Until a task with rows is met, rowless ones still set the width: the list 0x0, 5x3, 0x0
    // gives 0, then 3, then stays 3.
    bool sawRows = false;
    for (std::size_t t = 0; t < taskCount; ++t) {
        // A task without rows (often 0x0) must not decide the width of the others.
        if (tasks[t].rowCount > 0 || !sawRows) sizes.dimension = tasks[t].columnCount;
        if (tasks[t].rowCount > 0) sawRows = true;
        if (tasks[t].rowCount > 0) sizes.sampleCount += static_cast<uint32_t>(tasks[t].rowCount);
    }
    return sizes;
}

namespace {

// Obtains every array before the copy pass; on failure releases what it got.
Status obtainArrays(const SampleSizes& sizes, BuildFor purpose, const Allocator& allocator,
                    SampleSet& set, PerSampleArrays& extras) {
    const std::size_t n = sizes.sampleCount;
    // A negative dimension counts as 0, since converted to size_t it would become a huge width.
    const std::size_t d = sizes.dimension > 0 ? static_cast<std::size_t>(sizes.dimension) : 0;
    Status failure = Status::noMemory;
    // n x d doubles must be a size the allocator can be asked for.
    if (d > 0 && n > SIZE_MAX / sizeof(double) / d) return failure;
    bool ok = obtain(allocator, n, set.rows) && obtain(allocator, n * d, set.rowStore);
    for (std::size_t k = 0; ok && k < n; ++k) set.rows[k] = set.rowStore != nullptr ? set.rowStore + k * d : nullptr;
    if (ok && purpose == BuildFor::prediction) ok = obtain(allocator, n, extras.predictedLabels);
    ok = ok && obtain(allocator, n, set.labels) && obtain(allocator, n, set.taskIds);
    if (ok && purpose == BuildFor::training) {
        failure = Status::noMemoryForErrorCache;
        ok = obtain(allocator, n, extras.alpha) && obtain(allocator, n, extras.errorCache);
    }
    if (ok) return Status::ok;
    giveBack(allocator, extras.errorCache);
    giveBack(allocator, extras.alpha);
    giveBack(allocator, extras.predictedLabels);
    releaseSampleSet(set, allocator);
    return failure;
}

void copyTask(const TaskData& task, int32_t taskId, uint32_t first, SampleSet& set,
              PerSampleArrays& extras) {
    const std::size_t m = static_cast<std::size_t>(task.rowCount);
    const int32_t width = task.columnCount < set.dimension ? task.columnCount : set.dimension;
    for (std::size_t j = 0; j < m; ++j) {
        const std::size_t s = first + j;
        double* row = set.rows[s];
        // Offsets, not pointers: a task without columns may have no X at all.
        const int64_t start = task.rows == nullptr ? static_cast<int64_t>(j) : task.rows[j] * task.rowStride;
        // Without rows, m = 3 puts sample 1, feature 2 at X[1 + 2 * 3] = X[7]. With rows[j] = 4,
        // rowStride 1 and columnStride 10 it is X[4 + 2 * 10] = X[24].
        const int64_t step = task.rows == nullptr ? static_cast<int64_t>(m) : task.columnStride;
        for (int32_t f = 0; f < width; ++f) row[f] = task.X[start + f * step];
        // Labels go by j even when rows picks the samples: y is already in the task's own order.
        set.labels[s] = task.y[j];
        set.taskIds[s] = taskId;
        // One test covers both arrays, as they are obtained together or not at all.
        if (extras.alpha != nullptr) {
            extras.alpha[s] = 0.0;
            extras.errorCache[s] = 0.0;
        }
    }
}

}  // namespace

Status buildSampleSet(const TaskData* tasks, std::size_t taskCount, BuildFor purpose,
                      const Allocator& allocator, SampleSet& set, PerSampleArrays& extras) {
    // Cleared first, so that the cleanup after a partial failure meets null, not stale pointers,
    // in arrays never reached. Arrays still held here would be lost: release them before building
    // again.
    set = SampleSet{};
    extras = PerSampleArrays{};
    const SampleSizes sizes = sizeSamples(tasks, taskCount);
    const Status status = obtainArrays(sizes, purpose, allocator, set, extras);
    if (status != Status::ok) return status;
    // Set only after success, so a failed build reports no samples, but before copying, since
    // copyTask reads the dimension.
    set.sampleCount = sizes.sampleCount;
    set.dimension = sizes.dimension;
    uint32_t first = 0;
    for (std::size_t t = 0; t < taskCount; ++t) {
        // Row counts 2, 0, 3 give task ids 1, 1, 3, 3, 3, with blocks starting at 0 and 2.
        if (tasks[t].rowCount <= 0) continue;
        copyTask(tasks[t], static_cast<int32_t>(t + 1), first, set, extras);
        first += static_cast<uint32_t>(tasks[t].rowCount);
    }
    return Status::ok;
}

// The arrays in PerSampleArrays are not released here; whoever holds them gives them back.
void releaseSampleSet(SampleSet& set, const Allocator& allocator) {
    giveBack(allocator, set.rowStore);
    giveBack(allocator, set.rows);
    giveBack(allocator, set.labels);
    giveBack(allocator, set.taskIds);
    set.sampleCount = 0;
}

}  // namespace quorvel
