#include "column_cache.h"

#include <cmath>

namespace quorvel {

namespace {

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

void unlink(ColumnCache& c, int32_t slot) {
    const int32_t o = c.older[slot], n = c.newer[slot];
    if (o >= 0) c.newer[o] = n; else c.oldest = n;
    if (n >= 0) c.older[n] = o; else c.newest = o;
    c.older[slot] = c.newer[slot] = -1;
}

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
    if (!(slots >= 2.0)) slots = 2.0;
    if (slots > static_cast<double>(length)) slots = static_cast<double>(length);
    if (slots < 2.0) slots = 2.0;
    return static_cast<int32_t>(slots);
}

bool obtainColumnCache(const Allocator& allocator, std::size_t length, int32_t slotCount, ColumnCache& cache) {
    cache = ColumnCache{};
    cache.allocator = allocator;
    cache.length = length;
    cache.slotCount = slotCount;
    const auto slots = static_cast<std::size_t>(slotCount);
    const bool ok = obtain(allocator, slots, cache.columns) && obtain(allocator, length, cache.slotOf) &&
                    obtain(allocator, slots, cache.sampleOf) && obtain(allocator, slots, cache.older) &&
                    obtain(allocator, slots, cache.newer) && obtain(allocator, slots, cache.epochOf) &&
                    obtain(allocator, slots, cache.groupOf) && obtain(allocator, length, cache.columns[0]) &&
                    obtain(allocator, length, cache.columns[1]);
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
    if (cache.columns != nullptr) {
        for (int32_t s = 0; s < cache.slotCount; ++s) giveBack(allocator, cache.columns[s]);
    }
    giveBack(allocator, cache.columns);
}

int32_t findColumn(ColumnCache& cache, int32_t i, Coverage wanted, int32_t group, int64_t epoch) {
    ++cache.lookups;
    const int32_t slot = cache.slotOf[i];
    if (slot < 0 || !serves(cache.groupOf[slot], cache.epochOf[slot], wanted, group, epoch)) return -1;
    ++cache.hits;
    unlink(cache, slot);
    makeNewest(cache, slot);
    return slot;
}

int32_t claimColumn(ColumnCache& cache, int32_t i, Coverage coverage, int32_t group, int64_t epoch) {
    int32_t slot = cache.slotOf[i];
    if (slot >= 0) {
        unlink(cache, slot);
    } else if (cache.used < cache.slotCount) {
        if (cache.columns[cache.used] == nullptr && !obtain(cache.allocator, cache.length, cache.columns[cache.used])) {
            return -1;
        }
        slot = cache.used++;
    } else {
        slot = cache.oldest;
        unlink(cache, slot);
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
