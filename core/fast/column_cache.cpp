/*
 * Keeps up to slotCount kernel columns in memory and, once they are all in use, recycles the one
 * untouched longest. A lookup goes from sample to slot through slotOf, and then the slot's
 * coverage tag and epoch decide whether the column still serves. After a miss, claimColumn tags a
 * slot and makes it newest, but the caller has to fill in the values before anything looks the
 * column up. Slots in use form a doubly linked list by index, from oldest to newest, with slotOf
 * and sampleOf kept as inverses of each other.
 */
#include "column_cache.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quorvel {

namespace {

// Both tags are negative so that they can never equal a real group, which is 0 or more.
constexpr int32_t everySampleTag = -2;
constexpr int32_t activeTag = -1;

int32_t tagOf(Coverage coverage, int32_t group) {
    if (coverage == Coverage::everySample) return everySampleTag;
    if (coverage == Coverage::activeSamples) return activeTag;
    return group;
}

// Does a column tagged (tag, epoch) serve a request for (wanted, group) now?
// A column over every sample serves everything; one over the active samples
// serves active and group requests of its own epoch; a group's only that
// group's.
bool serves(int32_t tag, int64_t columnEpoch, Coverage wanted, int32_t group, int64_t epoch) {
    if (tag == everySampleTag) return true;
    if (columnEpoch != epoch || wanted == Coverage::everySample) return false;
    if (tag == activeTag) return true;
    return wanted == Coverage::activeOfGroup && tag == group;
}

// A missing neighbour means the slot was at an end of the list, so oldest or newest moves instead.
// The slot must be in the list: with both links at -1 it would be taken for the sole entry and the
// list emptied.
void unlink(ColumnCache& c, int32_t slot) {
    const int32_t o = c.older[slot], n = c.newer[slot];
    if (o >= 0) c.newer[o] = n; else c.oldest = n;
    if (n >= 0) c.older[n] = o; else c.newest = o;
    c.older[slot] = c.newer[slot] = -1;
}

// Asks the system to back the 2 MB-aligned part of a block with huge pages
// (Linux's transparent huge pages, where they are on for those who ask):
// fewer page faults as a slab is first written, and fewer TLB misses as
// columns are read. Only a hint; nothing changes where it is not taken.
void adviseHugePages(double* block, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    // Start is rounded up and end down, so the advice stays inside the block: 33 MB starting at
    // address 3 MB gives 4 MB to 36 MB. A block without a whole aligned page gives to <= from and
    // is skipped.
    const std::uintptr_t from = (start + huge - 1) & ~(huge - 1);
    const std::uintptr_t to = (start + bytes) & ~(huge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

// The slots of slab s: from 2 + s perSlab, at most perSlab of them.
int32_t slabFirst(const ColumnCache& c, int32_t s) { return 2 + s * c.perSlab; }
// The last slab may be shorter: with 1000 slots and 865 per slab, slab 1 starts at slot 867 and
// has 133.
int32_t slabSlots(const ColumnCache& c, int32_t s) { return std::min(c.perSlab, c.slotCount - slabFirst(c, s)); }

// Obtains the slab that holds slot (>= 2) and points its slots' columns into it.
bool obtainSlab(ColumnCache& c, int32_t slot) {
    const int32_t s = (slot - 2) / c.perSlab;
    const auto slots = static_cast<std::size_t>(slabSlots(c, s));
    if (!obtain(c.columnMemory, slots * c.length, c.slabs[s])) return false;
    adviseHugePages(c.slabs[s], slots * c.length * sizeof(double));
    for (std::size_t k = 0; k < slots; ++k) {
        c.columns[slabFirst(c, s) + static_cast<int32_t>(k)] = c.slabs[s] + k * c.length;
    }
    return true;
}

// The slot must not be in the list already; callers unlink it first or take a fresh one.
void makeNewest(ColumnCache& c, int32_t slot) {
    c.older[slot] = c.newest;
    c.newer[slot] = -1;
    if (c.newest >= 0) c.newer[c.newest] = slot; else c.oldest = slot;
    c.newest = slot;
}

}  // namespace

int32_t columnSlots(double cacheMB, std::size_t length) {
    const double bytes = cacheMB * 1048576.0;
    const double columnBytes = static_cast<double>(length) * static_cast<double>(sizeof(double));
    double slots = std::floor(bytes / columnBytes);
    // Written as a negation so that a NaN quotient also becomes 2.
    if (!(slots >= 2.0)) slots = 2.0;
    if (slots > static_cast<double>(length)) slots = static_cast<double>(length);
    // Repeated because the cap at length can go below 2: length 1 gives 1 slot, raised to 2 again.
    if (slots < 2.0) slots = 2.0;
    return static_cast<int32_t>(slots);
}

bool obtainColumnCache(const Allocator& allocator, const Allocator& columnMemory, std::size_t length,
                       int32_t slotCount, ColumnCache& cache, std::size_t slabBytes) {
    // Drops whatever pointers the cache held, so a cache in use has to be released before this
    // call.
    cache = ColumnCache{};
    cache.columnMemory = columnMemory;
    cache.length = length;
    cache.slotCount = slotCount;
    const std::size_t columnBytes = length * sizeof(double);
    const auto most = static_cast<std::size_t>(slotCount);
    cache.perSlab = static_cast<int32_t>(std::clamp<std::size_t>(slabBytes / columnBytes, 1, most));
    // Rounds up over the slots beyond the first two: 1000 slots at 865 per slab need 2 slabs, and
    // 2 slots need none.
    cache.slabCount = (slotCount - 2 + cache.perSlab - 1) / cache.perSlab;
    const auto slots = static_cast<std::size_t>(slotCount);
    // The chain stops at the first refusal, and columns must come before columns[0] and
    // columns[1], which are stored in it.
    const bool ok = obtain(allocator, slots, cache.columns) &&
                    obtain(allocator, static_cast<std::size_t>(cache.slabCount), cache.slabs) &&
                    obtain(allocator, length, cache.slotOf) &&
                    obtain(allocator, slots, cache.sampleOf) && obtain(allocator, slots, cache.older) &&
                    obtain(allocator, slots, cache.newer) && obtain(allocator, slots, cache.epochOf) &&
                    obtain(allocator, slots, cache.groupOf) && obtain(columnMemory, length, cache.columns[0]) &&
                    obtain(columnMemory, length, cache.columns[1]);
    if (!ok) {
        releaseColumnCache(allocator, cache);
        return false;
    }
    for (std::size_t k = 0; k < length; ++k) cache.slotOf[k] = -1;
    for (std::size_t s = 0; s < slots; ++s) cache.sampleOf[s] = cache.older[s] = cache.newer[s] = -1;
    return true;
}

void releaseColumnCache(const Allocator& allocator, ColumnCache& cache) {
    giveBack(allocator, cache.groupOf);
    giveBack(allocator, cache.epochOf);
    giveBack(allocator, cache.newer);
    giveBack(allocator, cache.older);
    giveBack(allocator, cache.sampleOf);
    giveBack(allocator, cache.slotOf);
    // The null checks let this undo a partly obtained cache. Slots from 2 on point into slabs, so
    // only the slabs and the first two columns are given back, before the arrays that hold their
    // pointers.
    if (cache.slabs != nullptr) {
        for (int32_t s = 0; s < cache.slabCount; ++s) giveBack(cache.columnMemory, cache.slabs[s]);
    }
    giveBack(allocator, cache.slabs);
    if (cache.columns != nullptr) {
        giveBack(cache.columnMemory, cache.columns[0]);
        giveBack(cache.columnMemory, cache.columns[1]);
    }
    giveBack(allocator, cache.columns);
}

int32_t findColumn(ColumnCache& cache, int32_t i, Coverage wanted, int32_t group, int64_t epoch) {
    ++cache.lookups;
    const int32_t slot = cache.slotOf[i];
    // A column that covers too little stays in its slot and keeps its place in the order;
    // claimColumn then reuses that slot.
    if (slot < 0 || !serves(cache.groupOf[slot], cache.epochOf[slot], wanted, group, epoch)) return -1;
    ++cache.hits;
    unlink(cache, slot);
    makeNewest(cache, slot);
    return slot;
}

bool coversActive(const ColumnCache& cache, int32_t i, int64_t epoch) {
    const int32_t slot = cache.slotOf[i];
    return slot >= 0 && cache.groupOf[slot] == activeTag && cache.epochOf[slot] == epoch;
}

int32_t claimColumn(ColumnCache& cache, int32_t i, Coverage coverage, int32_t group, int64_t epoch) {
    int32_t slot = cache.slotOf[i];
    if (slot >= 0) {
        unlink(cache, slot);
    } else if (cache.used < cache.slotCount) {
        // Runs before any bookkeeping changes, so a refusal leaves the cache as it was. The column
        // is null only at the first slot of a slab, since obtainSlab sets them all.
        if (cache.columns[cache.used] == nullptr && !obtainSlab(cache, cache.used)) return -1;
        slot = cache.used++;
    } else {
        // With at least two slots in the list, the oldest is never the one found or claimed just
        // before, so a pair's second column cannot evict its first.
        slot = cache.oldest;
        unlink(cache, slot);
        // Without this the evicted sample would still find the slot, now holding another sample's
        // values.
        cache.slotOf[cache.sampleOf[slot]] = -1;
    }
    cache.slotOf[i] = slot;
    cache.sampleOf[slot] = i;
    cache.groupOf[slot] = tagOf(coverage, group);
    cache.epochOf[slot] = epoch;
    makeNewest(cache, slot);
    return slot;
}

}  // namespace quorvel
