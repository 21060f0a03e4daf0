// The samples of one call, grouped by task as the core's sample set takes
// them: task 1's rows first, then task 2's, each task's in the caller's row
// order (a stable grouping).
#pragma once

#include <cstdint>
#include <vector>

#include "allocator.h"
#include "plain_allocator.h"
#include "samples.h"
#include "views.h"

namespace quorvel::python {

struct GroupedSamples {
    std::vector<TaskData> tasks;  // taskCount views, each column-major
    std::vector<double> X;        // each task's block, when X had to be regrouped
    std::vector<double> y;
    std::vector<int64_t> order;   // order[k]: the caller's row that became sample k
};

// Requires: every task id in 1 .. taskCount, taskIds.length == X.rows, and
// labels.length == X.rows or 0 (no labels: zeros), X.rows and X.cols within
// int32. Ensures: tasks views either the caller's own arrays (one task,
// column-major X, contiguous labels: nothing is copied) or the blocks in X
// and y; the views stay valid while grouped and the caller's arrays live.
// Throws std::bad_alloc when memory runs out.
void groupByTask(const MatrixView& X, const VectorView<double>& labels, const VectorView<int32_t>& taskIds,
                 int32_t taskCount, GroupedSamples& grouped);

// The core's sample set of the grouped samples, with its per-sample arrays,
// released on destruction.
struct BuiltSamples {
    SampleSet set;
    PerSampleArrays extras;
    Allocator allocator = plainAllocator();
    ~BuiltSamples();
};

// Returns the status of buildSampleSet over grouped.tasks.
Status buildSamples(const GroupedSamples& grouped, BuildFor purpose, BuiltSamples& built);

}  // namespace quorvel::python
