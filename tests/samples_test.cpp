// Building the task-grouped sample set.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core_fixture.h"
#include "solver_fixture.h"

namespace quorvel::testing {
namespace {

// Checks how a list of per-task matrices becomes one set of samples: block order, row layout,
// feature count, labels, and the allocation requests behind them. Most tests construct a Built,
// which turns the tasks into views, runs buildSampleSet through a counting allocator and keeps the
// status, the set and the per-sample arrays for inspection. The allocator's log then shows the
// sizes asked for and the blocks still held, and its failAt makes a chosen request fail.
struct Built {
    CountingAllocator counting;
    SampleSet set;
    PerSampleArrays extras;
    Status status;
    // The views end with the constructor, and in most tests the task list is a temporary gone soon
    // after, so the later checks read the set's own copies. A failAt of 0 lets every request
    // succeed; k fails the k-th.
    Built(const std::vector<TaskMatrices>& tasks, BuildFor purpose, std::size_t failAt = 0) {
        counting.failAt = failAt;
        const std::vector<TaskData> views = taskViews(tasks);
        status = buildSampleSet(views.data(), views.size(), purpose, counting.allocator(), set, extras);
    }
};

TEST(SampleSet, TasksOccupyContiguousBlocksAndAnEmptyTaskKeepsItsId) {
    Built b({task({{1}, {2}}, {1, -1}), task({}, {}), task({{3}, {4}, {5}}, {-1, 1, 1})}, BuildFor::training);
    // A fatal check, because the lines below dereference pointers that a failed build need not
    // have filled.
    ASSERT_EQ(b.status, Status::ok);
    ASSERT_EQ(b.set.sampleCount, 5u);
    const std::vector<int32_t> ids(b.set.taskIds, b.set.taskIds + 5);
    // Ids count from 1 by position in the list, so the empty second task leaves a gap instead of
    // renumbering the third.
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 1, 3, 3, 3}));
    EXPECT_EQ(b.set.rows[2][0], 3.0);  // the first sample of task 3 follows the two of task 1
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(b.extras.alpha[k], 0.0);
        EXPECT_EQ(b.extras.errorCache[k], 0.0);
    }
}

TEST(SampleSet, ColumnMajorInputBecomesSampleMajorRows) {
    TaskMatrices t;
    // Two rows by three columns, stored by columns: feature m of row i is at i + 2 * m, so row 0
    // is 1, 3, 5.
    t.X = {2, 3, {1, 2, 3, 4, 5, 6}};
    t.y = {2, 1, {1, -1}};
    Built b({t}, BuildFor::prediction);
    ASSERT_EQ(b.status, Status::ok);
    ASSERT_EQ(b.set.dimension, 3);
    EXPECT_EQ(std::vector<double>(b.set.rows[0], b.set.rows[0] + 3), (std::vector<double>{1, 3, 5}));
    EXPECT_EQ(std::vector<double>(b.set.rows[1], b.set.rows[1] + 3), (std::vector<double>{2, 4, 6}));
    // The purpose decides which per-sample arrays exist: prediction gets the predicted labels and
    // no multipliers.
    EXPECT_NE(b.extras.predictedLabels, nullptr);
    EXPECT_EQ(b.extras.alpha, nullptr);
}

TEST(SampleSet, RowsPickedOutOfALargerArrayAreReadInPlace) {
    // A 3 x 4 array row by row; the task takes rows 2 and 0, columns 3, 2
    // and 1 (a negative column stride), as a binding hands in its caller's
    // array without regrouping it.
    const double array[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const double labels[] = {1, -1};
    const int64_t rows[] = {2, 0};
    // Feature m of sample i is array[3 + 4 * rows[i] - m]. Sample 0 picks row 2 and starts at
    // index 11, the value 12; sample 1 picks row 0 and starts at index 3, the value 4.
    const TaskData picked{array + 3, labels, 2, 3, rows, 4, -1};
    CountingAllocator counting;
    SampleSet set;
    PerSampleArrays extras;
    ASSERT_EQ(buildSampleSet(&picked, 1, BuildFor::training, counting.allocator(), set, extras), Status::ok);
    EXPECT_EQ(std::vector<double>(set.rows[0], set.rows[0] + 3), (std::vector<double>{12, 11, 10}));
    EXPECT_EQ(std::vector<double>(set.rows[1], set.rows[1] + 3), (std::vector<double>{4, 3, 2}));
    // Labels go by sample position, not through the row list: index 2 would lie outside the two
    // labels.
    EXPECT_EQ(std::vector<double>(set.labels, set.labels + 2), (std::vector<double>{1, -1}));
    releaseSampleSet(set, counting.allocator());
    giveBack(counting.allocator(), extras.alpha);
    giveBack(counting.allocator(), extras.errorCache);
}

TEST(SampleSet, LabelsAreCopiedBitForBitAndExtraLabelsIgnored) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    TaskMatrices t = task({{0}, {0}, {0}}, {-0.0, nan, 2.5, 99});
    t.y.rows = 4;
    Built b({t}, BuildFor::prediction);
    ASSERT_EQ(b.set.sampleCount, 3u);
    // An equality check could not tell -0.0 from 0.0, and NaN equals nothing, hence the sign bit
    // and isnan.
    EXPECT_TRUE(std::signbit(b.set.labels[0]));
    EXPECT_TRUE(std::isnan(b.set.labels[1]));
    EXPECT_EQ(b.set.labels[2], 2.5);
}

TEST(SampleSet, EmptyListMakesNoRequest) {
    Built b({}, BuildFor::training);
    EXPECT_EQ(b.status, Status::ok);
    EXPECT_EQ(b.set.sampleCount, 0u);
    EXPECT_EQ(b.set.dimension, 0);
    EXPECT_EQ(b.counting.requests, 0u);
}

TEST(SampleSet, DimensionComesFromTheLastTaskWithRows) {
    TaskMatrices trailing;  // the common tasks(end).X = [] after tasks with columns
    trailing.X = {0, 0, {}};
    trailing.y = {0, 0, {}};
    Built b({task({{1, 2}}, {1}), trailing}, BuildFor::training);
    EXPECT_EQ(b.set.dimension, 2);
    // With no rows at all the last task's width still sizes the empty outputs.
    TaskMatrices empty;
    empty.X = {0, 3, {}};
    // The temporary vector of views lives until the end of this full expression, so its data
    // pointer must be used within the same statement.
    const SampleSizes onlyEmpty = sizeSamples(taskViews({empty}).data(), 1);
    EXPECT_EQ(onlyEmpty.sampleCount, 0u);
    EXPECT_EQ(onlyEmpty.dimension, 3);
}

TEST(SampleSet, MismatchedWidthsNeverWritePastARow) {
    // The narrower task is zero-padded, the wider one cut to the dimension.
    Built b({task({{7, 8, 9}}, {1}), task({{1}}, {1}), task({{4, 5}}, {-1})}, BuildFor::training);
    // The widths are 3, 1 and 2; the last one decides, not the largest.
    ASSERT_EQ(b.set.dimension, 2);
    EXPECT_EQ(std::vector<double>(b.set.rows[0], b.set.rows[0] + 2), (std::vector<double>{7, 8}));
    EXPECT_EQ(std::vector<double>(b.set.rows[1], b.set.rows[1] + 2), (std::vector<double>{1, 0}));
    EXPECT_EQ(b.counting.sizes[1], (std::pair<std::size_t, std::size_t>{6, sizeof(double)}));  // one block of 3 x 2
}

// Requests in order, each failing with its message, each leaving nothing out.
struct RequestCase {
    BuildFor purpose;
    // Element count and element size of each request, in order; failures[k - 1] is the status
    // expected when request k fails.
    std::vector<std::pair<std::size_t, std::size_t>> sizes;
    std::vector<Status> failures;
};

TEST(SampleSet, EachRequestInOrderFailsWithItsMessageAndReleasesEverything) {
    const std::vector<TaskMatrices> tasks{task({{1, 2, 3}}, {1}), task({{4, 5, 6}}, {-1})};
    const std::size_t p = sizeof(void*), d = sizeof(double), i = sizeof(int32_t);
    const Status mem = Status::noMemory, cache = Status::noMemoryForErrorCache;
    const RequestCase cases[] = {
        // The two rows of three features in one block of six.
        {BuildFor::training, {{2, p}, {6, d}, {2, d}, {2, i}, {2, d}, {2, d}}, {mem, mem, mem, mem, cache, cache}},
        {BuildFor::prediction, {{2, p}, {6, d}, {2, i}, {2, d}, {2, i}}, {mem, mem, mem, mem, mem}},
    };
    for (const auto& c : cases) {
        Built ok(tasks, c.purpose);
        EXPECT_EQ(ok.status, Status::ok);
        EXPECT_EQ(ok.counting.sizes, c.sizes);
        // Starts at 1 because 0 would mean no failure. Each pass builds afresh, so the request
        // count restarts too.
        for (std::size_t k = 1; k <= c.failures.size(); ++k) {
            Built failed(tasks, c.purpose, k);
            EXPECT_EQ(failed.status, c.failures[k - 1]) << "request " << k;
            // When request 3 fails, for example, the two blocks already obtained must have been
            // given back.
            EXPECT_TRUE(failed.counting.outstanding.empty()) << "request " << k;
        }
    }
}

TEST(SampleSet, ReleaseReturnsEveryBlock) {
    Built b({task({{1}, {2}}, {1, -1})}, BuildFor::training);
    releaseSampleSet(b.set, b.counting.allocator());
    // Releasing the set does not cover the multipliers and the error cache, so each is given back
    // separately before the count of held blocks can be empty.
    giveBack(b.counting.allocator(), b.extras.alpha);
    giveBack(b.counting.allocator(), b.extras.errorCache);
    EXPECT_TRUE(b.counting.outstanding.empty());
}

}  // namespace
}  // namespace quorvel::testing
