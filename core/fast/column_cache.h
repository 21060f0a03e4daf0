// The least-recently-used cache of kernel columns of the fast solver.
//
// A column of sample i holds Q(i, k) = y_i y_k (Ks(i, k) + [t_i == t_k] Kt(i, k) / mu)
// at position k, for every k the column was computed over. A column is kept
// with two tags that say where it is valid:
//   - its coverage: every sample, the samples active at the time (valid until
//     the active set grows again, which starts a new epoch), or only the active
//     samples of one task (what the working-set selection needs);
//   - the epoch it was computed in.
// The solver asks for a column with the coverage it needs; a column that
// covers less is recomputed in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "allocator.h"

namespace quorvel {

// The bytes of a slab of columns: just above the largest threshold from which
// glibc's calloc maps a block afresh from the system (32 MB), so that a slab
// is never a reused heap block that calloc clears first, and holds several
// huge pages (column_cache.cpp). Slabs in place of one block per column took
// the fast solver's one-thread trainings at N = 2000 and 5000 from 0.035 s
// to 0.025 s and from 0.20 s to 0.14 s (measured): a fifth to a third of
// their time had been the first touch of 4 kB pages as columns were filled.
constexpr std::size_t columnSlabBytes = std::size_t{33} << 20;

// What a column must cover. group >= 0: the active samples of that group.
enum class Coverage : int8_t { everySample, activeSamples, activeOfGroup };

struct ColumnCache {
    Allocator columnMemory{};    // where the columns' blocks come from
    std::size_t length = 0;      // N: positions per column
    int32_t slotCount = 0;       // columns the cap allows (at least 2)
    double** columns = nullptr;  // slotCount: a slot's column, null until its block is obtained
    // Slots 0 and 1 are blocks of their own, obtained at once; the others
    // lie in slabs of perSlab columns side by side, each obtained when its
    // first slot is first used.
    int32_t perSlab = 1;
    int32_t slabCount = 0;
    double** slabs = nullptr;    // slabCount
    int32_t* slotOf = nullptr;   // N: the slot of sample i, or -1
    int32_t* sampleOf = nullptr; // slotCount: the sample in a slot, or -1
    int32_t* older = nullptr;    // slotCount: LRU list towards the oldest, -1 ends
    int32_t* newer = nullptr;    // slotCount: LRU list towards the newest, -1 ends
    int64_t* epochOf = nullptr;  // slotCount
    int32_t* groupOf = nullptr;  // slotCount: -2 every sample, -1 active, else a group
    int32_t oldest = -1, newest = -1;
    int32_t used = 0;            // slots filled so far (they fill in order)
    int64_t lookups = 0, hits = 0;
};

// The slots a cap of cacheMB megabytes (2^20 bytes) holds for columns of
// length doubles: at least 2 (a pair step needs two columns at once), at
// most length. Requires length >= 1.
int32_t columnSlots(double cacheMB, std::size_t length);

// Obtains the bookkeeping for slotCount columns of length positions from
// allocator and the first two columns from columnMemory; the others come
// from columnMemory a slab at a time as the cache fills. slabBytes: the
// bytes a slab holds at most (at least one column); tests make it small.
// Ensures on true: an empty cache. On false nothing is held.
bool obtainColumnCache(const Allocator& allocator, const Allocator& columnMemory, std::size_t length,
                       int32_t slotCount, ColumnCache& cache, std::size_t slabBytes = columnSlabBytes);
void releaseColumnCache(const Allocator& allocator, ColumnCache& cache);

// The slot of sample i when its column is valid for the wanted coverage
// (group: the group when wanted is activeOfGroup) in epoch, else -1. A
// found slot becomes the newest. Counts a lookup, and a hit when found.
int32_t findColumn(ColumnCache& cache, int32_t i, Coverage wanted, int32_t group, int64_t epoch);

// Whether sample i's column is in the cache over the samples active in
// epoch (and so, as the active set only shrinks within an epoch, over
// every sample active now), but not over every sample. Counts nothing and
// leaves the order as it is.
bool coversActive(const ColumnCache& cache, int32_t i, int64_t epoch);

// A slot for sample i's column, to be filled now: i's own slot if it has
// one, else a new one or the oldest one's (evicted). Becomes the newest;
// tagged with coverage, group and epoch. Returns -1, changing nothing, when
// the allocator refuses the slab of a new slot.
int32_t claimColumn(ColumnCache& cache, int32_t i, Coverage coverage, int32_t group, int64_t epoch);

inline double* columnOf(const ColumnCache& cache, int32_t slot) { return cache.columns[slot]; }

}  // namespace quorvel
