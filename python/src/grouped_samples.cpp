/*
 * Puts the caller's rows into task order and builds the core's sample set from them. groupByTask
 * either points one view at the caller's arrays or copies each task into its own column-major
 * block, recording in order where each sample came from. buildSamples then passes those views to
 * the core, and BuiltSamples owns what comes back.
 */
#include "grouped_samples.h"

namespace quorvel::python {

void groupByTask(const MatrixView& X, const VectorView<double>& labels, const VectorView<int32_t>& taskIds,
                 int32_t taskCount, GroupedSamples& grouped) {
    const int64_t n = X.rows;
    const auto T = static_cast<std::size_t>(taskCount);
    const auto d = static_cast<int32_t>(X.cols);
    grouped.tasks.assign(T, TaskData{nullptr, nullptr, 0, d});
    grouped.order.resize(static_cast<std::size_t>(n));
    const bool labelled = labels.length > 0;
    // With at most one row the label stride is never applied, so any stride will do.
    if (T == 1 && X.columnMajor() && (!labelled || labels.stride == 1 || n <= 1)) {
        for (int64_t i = 0; i < n; ++i) grouped.order[static_cast<std::size_t>(i)] = i;
        if (!labelled) grouped.y.assign(static_cast<std::size_t>(n), 0.0);
        grouped.tasks[0] = {X.data, labelled ? labels.data : grouped.y.data(), static_cast<int32_t>(n), d};
        return;
    }
    // Counting sort by task: first[t] is the sample index where task t + 1 starts.
    std::vector<int64_t> first(T + 1, 0);
    // Ids start at 1, so first[0] stays 0 and the running sum yields start positions. Ids 2, 1, 2
    // with T = 2 count to 0, 1, 2 and sum to 0, 1, 3.
    for (int64_t i = 0; i < n; ++i) ++first[static_cast<std::size_t>(taskIds.at(i))];
    for (std::size_t t = 1; t <= T; ++t) first[t] += first[t - 1];
    std::vector<int64_t> next(first.begin(), first.end() - 1);
    // Advancing next, a copy, keeps first intact for the block bounds below. Taking i in ascending
    // order keeps each task's rows in the caller's order: ids 2, 1, 2 give order 1, 0, 2.
    for (int64_t i = 0; i < n; ++i) grouped.order[static_cast<std::size_t>(next[taskIds.at(i) - 1]++)] = i;

    grouped.X.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(d));
    grouped.y.assign(static_cast<std::size_t>(n), 0.0);
    for (std::size_t t = 0; t < T; ++t) {
        const int64_t start = first[t];
        const int64_t rows = first[t + 1] - start;
        // The start rows of earlier tasks take d values each. With start 1, rows 2 and d 3, the
        // block begins at 3 and its last value, r = 1 and c = 2, lands at 3 + 5 = 8.
        double* block = grouped.X.data() + start * d;
        for (int64_t r = 0; r < rows; ++r) {
            const int64_t source = grouped.order[static_cast<std::size_t>(start + r)];
            for (int32_t c = 0; c < d; ++c) block[r + c * rows] = X.at(source, c);
            if (labelled) grouped.y[static_cast<std::size_t>(start + r)] = labels.at(source);
        }
        grouped.tasks[t] = {block, grouped.y.data() + start, static_cast<int32_t>(rows), d};
    }
}

// Also runs after a failed build, so each pointer here must be null or still owned.
BuiltSamples::~BuiltSamples() {
    releaseSampleSet(set, allocator);
    giveBack(allocator, extras.alpha);
    giveBack(allocator, extras.errorCache);
    giveBack(allocator, extras.predictedLabels);
}

Status buildSamples(const GroupedSamples& grouped, BuildFor purpose, BuiltSamples& built) {
    // Uses the allocator stored in built, so the destructor gives the arrays back to the one they
    // came from.
    return buildSampleSet(grouped.tasks.data(), grouped.tasks.size(), purpose, built.allocator, built.set,
                          built.extras);
}

}  // namespace quorvel::python
