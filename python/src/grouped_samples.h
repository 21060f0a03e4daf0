// The samples of one call, grouped by task as the core's sample set takes
// them: task 1's rows first, then task 2's, each task's in the caller's row
// order (a stable grouping). The grouping is an index into the caller's X,
// which the sample set's build reads in place: X is copied once, into the
// sample set, never into a regrouped array first.
#pragma once

#include <cstdint>
#include <vector>

#include "allocator.h"
#include "plain_allocator.h"
#include "samples.h"
#include "views.h"

namespace quorvel::python {

struct GroupedSamples {
    std::vector<TaskData> tasks;  // taskCount views of the caller's X through order
    std::vector<double> y;        // the labels in sample order
    std::vector<int64_t> order;   // order[k]: the caller's row that became sample k
};

// Requires: every task id in 1 .. taskCount, taskIds.length == X.rows, and
// labels.length == X.rows or 0 (no labels: zeros), X.rows and X.cols within
// int32. Ensures: tasks view the caller's X through order, and y; the
// views stay valid while grouped and the caller's X lives.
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
