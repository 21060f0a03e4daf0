// The task-grouped sample set: every sample of one call, task by task.
//
// Samples of task t occupy one contiguous index block, in the row order of
// that task's X; task ids are 1-based positions in the task list, so a task
// without rows keeps its id and simply owns no block. Rows are stored sample
// by sample (d contiguous doubles) so a kernel walks two flat arrays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "allocator.h"

namespace quorvel {

// One task of the input list: a read-only view of the caller's data.
struct TaskData {
    const double* X;  // rowCount x columnCount, column-major (without rows)
    const double* y;  // at least rowCount labels
    int32_t rowCount;
    int32_t columnCount;
    // With rows: the task's rows picked out of a larger array read in place
    // (the caller's own, not regrouped by task), element (j, f) at
    // X[rows[j] * rowStride + f * columnStride].
    const int64_t* rows = nullptr;
    int64_t rowStride = 0;
    int64_t columnStride = 0;
};

struct SampleSet {
    uint32_t sampleCount = 0;
    int32_t dimension = 0;
    double** rows = nullptr;    // sampleCount rows of dimension doubles, into rowStore
    double* rowStore = nullptr; // every row, one after the other: one block
    double* labels = nullptr;   // copied bit for bit from y
    int32_t* taskIds = nullptr; // 1-based, never decreasing along the index
};

// Which per-sample arrays of other records are obtained alongside the set.
enum class BuildFor { training, prediction };

// Per-sample arrays that belong to the solver (training) or to the
// prediction result (prediction); the ones the build does not need stay null.
struct PerSampleArrays {
    double* alpha = nullptr;
    double* errorCache = nullptr;
    int32_t* predictedLabels = nullptr;
};

// The sizing pass: the sample count (32-bit unsigned sum of the row counts)
// and the dimension, the column count of the last task that has rows (of the
// last task when none has rows; 0 for an empty list).
struct SampleSizes {
    uint32_t sampleCount;
    int32_t dimension;
};
SampleSizes sizeSamples(const TaskData* tasks, std::size_t taskCount);

// Builds the set from the ordered task list.
// Requests, in this order: the row references, one block for all rows
// (sampleCount x dimension doubles: a host that keeps freed small blocks
// gets a large one back whole), predictedLabels (prediction only), labels,
// taskIds, then alpha and errorCache (training only); everything is
// obtained before anything is copied. Rows whose total size does not fit
// size_t fail as noMemory without a request.
// Ensures on ok: rows, labels and task ids filled; alpha and errorCache zero.
// On failure returns noMemory (set's own arrays, predictedLabels) or
// noMemoryForErrorCache (alpha, errorCache), having released what it got.
// A task narrower than the dimension leaves the rest of its rows zero; a
// wider one is cut to the dimension: no row is ever written past its end.
Status buildSampleSet(const TaskData* tasks, std::size_t taskCount, BuildFor purpose,
                      const Allocator& allocator, SampleSet& set, PerSampleArrays& extras);

// Releases the set's rows, row references, labels and task ids.
void releaseSampleSet(SampleSet& set, const Allocator& allocator);

}  // namespace quorvel
