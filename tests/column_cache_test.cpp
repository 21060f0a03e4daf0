// The fast solver's column cache: columns laid out in slabs stay apart and
// keep their values, the oldest is given away when the cache is full, and a
// refused slab changes nothing and leaves nothing held.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "column_cache.h"
#include "test_allocator.h"

namespace quorvel::testing {
namespace {

constexpr std::size_t length = 12;
constexpr int32_t slots = 9;
// Three columns a slab: slots 2 .. 8 in slabs of 3, 3 and 1.
constexpr std::size_t threeColumns = 3 * length * sizeof(double);

// Claims sample i's column and fills it with i + 1 at every position.
int32_t claimAndFill(ColumnCache& cache, int32_t i) {
    const int32_t slot = claimColumn(cache, i, Coverage::everySample, -1, 0);
    if (slot < 0) return slot;
    for (std::size_t k = 0; k < length; ++k) columnOf(cache, slot)[k] = i + 1.0;
    return slot;
}

bool holdsItsValues(ColumnCache& cache, int32_t i) {
    const int32_t slot = findColumn(cache, i, Coverage::everySample, -1, 0);
    if (slot < 0) return false;
    for (std::size_t k = 0; k < length; ++k) {
        if (columnOf(cache, slot)[k] != i + 1.0) return false;
    }
    return true;
}

TEST(ColumnCache, ColumnsInSlabsStayApartAndTheOldestGoesFirst) {
    CountingAllocator counting;
    ColumnCache cache;
    ASSERT_TRUE(obtainColumnCache(counting.allocator(), counting.allocator(), length, slots, cache, threeColumns));
    const std::size_t before = counting.requests;
    for (int32_t i = 0; i < slots; ++i) ASSERT_GE(claimAndFill(cache, i), 0) << i;
    // Three slabs of 3, 3 and 1 columns, one request each.
    ASSERT_EQ(counting.requests - before, 3u);
    for (std::size_t r = before; r < counting.requests; ++r) {
        EXPECT_EQ(counting.sizes[r].first, r + 1 < counting.requests ? 3 * length : length);
    }
    for (int32_t i = 0; i < slots; ++i) EXPECT_TRUE(holdsItsValues(cache, i)) << i;
    // Looked up once more, sample 0 is the newest and 1 the oldest. Full, the
    // cache gives 1's slot to a new sample, with no request.
    ASSERT_TRUE(holdsItsValues(cache, 0));
    ASSERT_GE(claimAndFill(cache, 9), 0);
    EXPECT_EQ(counting.requests - before, 3u);
    EXPECT_LT(findColumn(cache, 1, Coverage::everySample, -1, 0), 0);
    for (int32_t i : {0, 2, 3, 4, 5, 6, 7, 8, 9}) EXPECT_TRUE(holdsItsValues(cache, i)) << i;
    releaseColumnCache(counting.allocator(), cache);
    EXPECT_TRUE(counting.outstanding.empty());
}

TEST(ColumnCache, ARefusedSlabChangesNothing) {
    CountingAllocator counting;
    ColumnCache cache;
    ASSERT_TRUE(obtainColumnCache(counting.allocator(), counting.allocator(), length, slots, cache, threeColumns));
    for (int32_t i = 0; i < 5; ++i) ASSERT_GE(claimAndFill(cache, i), 0);  // slots 0 .. 4: the first slab
    counting.failAt = counting.requests + 1;  // the second slab
    EXPECT_LT(claimAndFill(cache, 5), 0);
    EXPECT_LT(findColumn(cache, 5, Coverage::everySample, -1, 0), 0);
    for (int32_t i = 0; i < 5; ++i) EXPECT_TRUE(holdsItsValues(cache, i)) << i;
    // Asked again, the slab comes.
    EXPECT_GE(claimAndFill(cache, 5), 0);
    EXPECT_TRUE(holdsItsValues(cache, 5));
    releaseColumnCache(counting.allocator(), cache);
    EXPECT_TRUE(counting.outstanding.empty());
}

}  // namespace
}  // namespace quorvel::testing
