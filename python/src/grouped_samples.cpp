/*
 * Sorts the caller's rows by task into an index and lays one view per task over it, so the sample
 * set is built without regrouping the rows first. groupByTask has to run before buildSamples,
 * which reads the views it leaves in grouped.
 */
#include "grouped_samples.h"

namespace quorvel::python {

void groupByTask(const MatrixView& X, const VectorView<double>& labels, const VectorView<int32_t>& taskIds,
                 int32_t taskCount, GroupedSamples& grouped) {
    const int64_t n = X.rows;
    const auto T = static_cast<std::size_t>(taskCount);
    const auto d = static_cast<int32_t>(X.cols);
    // Counting sort by task: first[t] is the sample index where task t + 1 starts.
    std::vector<int64_t> first(T + 1, 0);
    for (int64_t i = 0; i < n; ++i) ++first[static_cast<std::size_t>(taskIds.at(i))];
    for (std::size_t t = 1; t <= T; ++t) first[t] += first[t - 1];
    std::vector<int64_t> next(first.begin(), first.end() - 1);
    grouped.order.resize(static_cast<std::size_t>(n));
    // Task ids 2, 1, 2 with two tasks: first ends as 0, 1, 3 and order as 1, 0, 2. next moves on
    // while first keeps the bounds read below.
    for (int64_t i = 0; i < n; ++i) grouped.order[static_cast<std::size_t>(next[taskIds.at(i) - 1]++)] = i;

    grouped.y.assign(static_cast<std::size_t>(n), 0.0);
    if (labels.length > 0) {
        for (std::size_t k = 0; k < grouped.order.size(); ++k) grouped.y[k] = labels.at(grouped.order[k]);
    }
    grouped.tasks.resize(T);
    for (std::size_t t = 0; t < T; ++t) {
        const int64_t start = first[t];
        const auto rows = static_cast<int32_t>(first[t + 1] - start);
        // y and order have their final size by now; resizing either later would leave these
        // pointers dangling.
        grouped.tasks[t] = {X.data, grouped.y.data() + start, rows, d, grouped.order.data() + start, X.rowStride,
                            X.colStride};
    }
}

BuiltSamples::~BuiltSamples() {
    // The allocator passed here has to be the one buildSamples used.
    releaseSampleSet(set, allocator);
    giveBack(allocator, extras.alpha);
    giveBack(allocator, extras.errorCache);
    giveBack(allocator, extras.predictedLabels);
}

Status buildSamples(const GroupedSamples& grouped, BuildFor purpose, BuiltSamples& built) {
    return buildSampleSet(grouped.tasks.data(), grouped.tasks.size(), purpose, built.allocator, built.set,
                          built.extras);
}

}  // namespace quorvel::python
