/*
 * Computes the kernel values that a grid's cells read and serves them row by row. keepKernels
 * first records each sample's task range and diagonal values, then either fills whole matrices or
 * leaves rows to be computed on demand into a ColumnLane. For whole matrices, fillWhole computes
 * the lower triangle in blocks and then mirrors it upwards. kernelRow hides the difference from
 * its callers. Once filled, the kept values are only read and can be shared by threads, while a
 * lane changes on each lookup and must belong to one thread at a time.
 */
#include "kept_kernels.h"

#include <algorithm>

namespace quorvel {

namespace {

// Kernel values of row i against the samples from .. to - 1 into out[0 ..
// to - from - 1]: the raw sums written there, then turned into values in
// place.
void valuesInto(const KeptKernels& kept, const KernelSpec& kernel, int32_t i, int32_t from, int32_t to, double* out) {
    // An empty range returns before any sums are set up.
    if (to <= from) return;
    const SampleSet& set = *kept.set;
    RawSums sums;
    if (isLinear(kernel)) {
        sums.dot = out;
    } else {
        sums.distance = out;
    }
    // everySample holds 0, 1, 2 and so on, so starting at offset from selects exactly the samples
    // from .. to - 1.
    rawSums(FixedRow::first, set.rows[i], set.rows, kept.everySample + from, to - from, set.dimension, sums);
    // out is passed for both kinds of sums, though only the kind chosen above was written there.
    kernelValues(kernel, out, out, 0, to - from, out);
}

// Entry 0 of the returned row is sample taskFrom[i], not sample 0. Usable only with whole matrices
// and separate task values, since otherwise both arrays stay unallocated.
double* taskRowOf(const KeptKernels& kept, int32_t i) { return kept.task + kept.taskRowAt[i]; }

// Whole: rows first .. first + count - 1 (count up to maxFixedRows) against
// the rows 0 .. first + count - 1 at once, each of those loaded once for
// all of them: the shared values up to the diagonal of the last (a few past
// the others', the same bits as their mirror images), then each row's task
// values. The 2000 rows of 784 features of the bench grid took 0.14 s on
// one thread so, 0.19 s one row at a time (medians of 5), the same bits.
void fillLowerRows(const KeptKernels& kept, int32_t first, int32_t count) {
    const SampleSet& set = *kept.set;
    const auto n = static_cast<std::size_t>(set.sampleCount);
    const KernelSpec& kernel = kept.kernels.sharedKernel;
    const int32_t last = first + count;
    const double* fixed[maxFixedRows] = {};
    RawSums out[maxFixedRows];
    for (int32_t f = 0; f < count; ++f) {
        double* row = kept.shared + static_cast<std::size_t>(first + f) * n;
        fixed[f] = set.rows[first + f];
        if (isLinear(kernel)) {
            out[f].dot = row;
        } else {
            out[f].distance = row;
        }
    }
    rawSumsOfRows(FixedRow::first, fixed, count, set.rows, kept.everySample, last, set.dimension, out);
    for (int32_t f = 0; f < count; ++f) {
        double* row = kept.shared + static_cast<std::size_t>(first + f) * n;
        kernelValues(kernel, row, row, 0, last, row);
        const int32_t i = first + f;
        // Runs from the task's first sample up to and including the diagonal; mirrorRow supplies
        // the rest of the block.
        if (!kept.plan.sameValues) valuesInto(kept, kept.kernels.taskKernel, i, kept.taskFrom[i], i + 1, taskRowOf(kept, i));
    }
}

// Whole: row k's entries past the diagonal from the rows below (the kernel
// is symmetric bit for bit).
void mirrorRow(const KeptKernels& kept, int32_t k) {
    const auto n = static_cast<std::size_t>(kept.set->sampleCount);
    double* row = kept.shared + static_cast<std::size_t>(k) * n;
    for (std::size_t i = static_cast<std::size_t>(k) + 1; i < n; ++i) row[i] = kept.shared[i * n + k];
    if (kept.plan.sameValues) return;
    const int32_t from = kept.taskFrom[k];
    double* block = taskRowOf(kept, k);
    // Row i belongs to k's task and so has the same from. For a task of rows 4 .. 6 and k = 4,
    // block[1] comes from row 5's entry 0 and block[2] from row 6's entry 0.
    for (int32_t i = k + 1; i < kept.taskTo[k]; ++i) block[i - from] = taskRowOf(kept, i)[k - from];
}

// False when stopped.
bool fillWhole(const KeptKernels& kept, ThreadTeam* team, const StopCheck& stop) {
    const auto n = static_cast<int64_t>(kept.set->sampleCount);
    // A row's cost grows with its index: pieces of a few rows, claimed in
    // turn, keep the threads even. Blocks of rows between two polls.
    const int64_t rowCost = std::max<int64_t>(1, n / 2 * std::max<int32_t>(1, kept.set->dimension));
    const int64_t grain = team == nullptr ? n : team->grainFor(rowCost);
    // Sets how often stop is polled: 2000 rows go in blocks of 256, hence 8 polls, and 16000 rows
    // in blocks of 1000, hence 16.
    const int64_t block = std::max<int64_t>(256, n / 16);
    for (int64_t first = 0; first < n; first += block) {
        if (stopAsked(stop)) return false;
        const int64_t last = std::min(n, first + block);
        forEachRange(team, last - first, grain, [&](int64_t from, int64_t to) {
            for (int64_t i = first + from; i < first + to; i += maxFixedRows) {
                // The last group is cut at the end of the range, so no two threads write the same
                // row.
                const auto count = static_cast<int32_t>(std::min<int64_t>(maxFixedRows, first + to - i));
                fillLowerRows(kept, static_cast<int32_t>(i), count);
            }
        });
    }
    // A separate pass after all blocks, because row k needs the rows below it down to the last.
    // stop is not polled here.
    forEachRange(team, n, team == nullptr ? n : team->grainFor(n), [&](int64_t from, int64_t to) {
        for (int64_t k = from; k < to; ++k) mirrorRow(kept, static_cast<int32_t>(k));
    });
    return true;
}

}  // namespace

// Counts in double, as n * n could overflow an integer. A task is a run of equal ids, so its rows
// must be adjacent. For tasks of 3 and 2 rows with separate task values: 25 + 9 + 4 = 38 doubles,
// 304 bytes.
double wholeBytes(const SampleSet& set, const KernelSetup& kernels) {
    const double n = set.sampleCount;
    double blocks = 0.0;
    if (!planKernels(kernels).sameValues) {
        for (uint32_t k = 0; k < set.sampleCount;) {
            uint32_t end = k;
            while (end < set.sampleCount && set.taskIds[end] == set.taskIds[k]) ++end;
            blocks += static_cast<double>(end - k) * static_cast<double>(end - k);
            k = end;
        }
    }
    return (n * n + blocks) * sizeof(double);
}

// Charges every row for the largest task, so for rows of smaller tasks it is an upper bound. With
// 1000 samples, a largest task of 200 and 10 features it gives 12000.
int64_t rowWork(const KeptKernels& kept) {
    const int64_t d = std::max<int32_t>(1, kept.set->dimension);
    const int64_t task = kept.plan.sameValues ? 0 : kept.largestTask;
    return (static_cast<int64_t>(kept.set->sampleCount) + task) * d;
}

// Has to agree with the width used in obtainLane and kernelRow, since solveGrid divides the budget
// by it to get the slot count.
double columnBytes(const KeptKernels& kept) {
    const double task = kept.plan.sameValues ? 0.0 : kept.largestTask;
    return (kept.set->sampleCount + task) * sizeof(double);
}

KeepOutcome keepKernels(const SampleSet& set, const KernelSetup& kernels, double budgetBytes,
                        const Allocator& allocator, ThreadTeam* team, const StopCheck& stop, KeptKernels& kept) {
    // Overwrites the old pointers without releasing them, so kept must own nothing on entry. It
    // also stores the address of set, which must outlive it.
    kept = KeptKernels{};
    kept.set = &set;
    kept.kernels = kernels;
    kept.plan = planKernels(kernels);
    const std::size_t n = set.sampleCount;
    if (!obtain(allocator, n, kept.everySample) || !obtain(allocator, n, kept.taskFrom) ||
        !obtain(allocator, n, kept.taskTo) || !obtain(allocator, n, kept.sharedSelf) ||
        !obtain(allocator, n, kept.taskSelf)) {
        releaseKernels(allocator, kept);
        return KeepOutcome::noMemory;
    }
    // Has to run before any values are computed, because valuesInto selects its samples through
    // everySample.
    for (std::size_t k = 0; k < n;) {
        std::size_t end = k;
        while (end < n && set.taskIds[end] == set.taskIds[k]) ++end;
        for (std::size_t m = k; m < end; ++m) {
            kept.everySample[m] = static_cast<int32_t>(m);
            kept.taskFrom[m] = static_cast<int32_t>(k);
            kept.taskTo[m] = static_cast<int32_t>(end);
        }
        kept.largestTask = std::max(kept.largestTask, static_cast<int32_t>(end - k));
        k = end;
    }
    // The diagonals are filled in both modes, and taskSelf even when the two kernels give the same
    // values.
    for (std::size_t k = 0; k < n; ++k) {
        const auto i = static_cast<int32_t>(k);
        valuesInto(kept, kernels.sharedKernel, i, i, i + 1, kept.sharedSelf + k);
        valuesInto(kept, kernels.taskKernel, i, i, i + 1, kept.taskSelf + k);
    }
    // An empty set is never whole, which avoids asking for matrices of size zero.
    kept.whole = n > 0 && wholeBytes(set, kernels) <= budgetBytes;
    if (!kept.whole) return KeepOutcome::kept;
    bool ok = obtain(allocator, n * n, kept.shared);
    if (ok && !kept.plan.sameValues) {
        ok = obtain(allocator, n, kept.taskRowAt);
        int64_t at = 0;
        // Running offsets of the task rows. Tasks of 3 and 2 rows give 0, 3, 6, 9, 11 and a total
        // of 13 entries. Testing ok in the condition keeps the loop off taskRowAt when its request
        // failed.
        for (std::size_t k = 0; ok && k < n; ++k) {
            const int64_t size = kept.taskTo[k] - kept.taskFrom[k];
            kept.taskRowAt[k] = at;
            at += size;
        }
        ok = ok && obtain(allocator, static_cast<std::size_t>(at), kept.task);
    }
    if (!ok) {
        releaseKernels(allocator, kept);
        return KeepOutcome::noMemory;
    }
    if (!fillWhole(kept, team, stop)) {
        releaseKernels(allocator, kept);
        return KeepOutcome::stopped;
    }
    return KeepOutcome::kept;
}

// Also called on a half-obtained kept, whose later pointers are still null, and again from
// solveGrid's cleanup after keepKernels has failed.
void releaseKernels(const Allocator& allocator, KeptKernels& kept) {
    giveBack(allocator, kept.task);
    giveBack(allocator, kept.taskRowAt);
    giveBack(allocator, kept.shared);
    giveBack(allocator, kept.taskSelf);
    giveBack(allocator, kept.sharedSelf);
    giveBack(allocator, kept.taskTo);
    giveBack(allocator, kept.taskFrom);
    giveBack(allocator, kept.everySample);
    kept.whole = false;
}

bool obtainLane(const KeptKernels& kept, int32_t slotCount, const Allocator& allocator, ColumnLane& lane) {
    lane = ColumnLane{};
    lane.slotCount = std::max(1, slotCount);
    const std::size_t n = kept.set->sampleCount;
    // One slot holds n shared values followed by room for the largest task's values, so any
    // sample's column fits any slot.
    const std::size_t width = n + (kept.plan.sameValues ? 0 : static_cast<std::size_t>(kept.largestTask));
    const auto slots = static_cast<std::size_t>(lane.slotCount);
    const bool ok = obtain(allocator, slots * width, lane.values) && obtain(allocator, n, lane.slotOf) &&
                    obtain(allocator, slots, lane.sampleIn) && obtain(allocator, slots, lane.lastUse);
    if (!ok) {
        releaseLane(allocator, lane);
        return false;
    }
    // Zero is a valid slot and a valid sample, so empty entries need -1.
    std::fill(lane.slotOf, lane.slotOf + n, -1);
    std::fill(lane.sampleIn, lane.sampleIn + slots, -1);
    return true;
}

void releaseLane(const Allocator& allocator, ColumnLane& lane) {
    giveBack(allocator, lane.lastUse);
    giveBack(allocator, lane.sampleIn);
    giveBack(allocator, lane.slotOf);
    giveBack(allocator, lane.values);
}

KernelRow kernelRow(const KeptKernels& kept, ColumnLane* lane, int32_t i) {
    const auto n = static_cast<std::size_t>(kept.set->sampleCount);
    KernelRow row;
    row.taskFrom = kept.taskFrom[i];
    // The lane is not touched on this path, which is why solveGrid may pass null for it.
    if (kept.whole) {
        row.shared = kept.shared + static_cast<std::size_t>(i) * n;
        // With equal kernels the task row is a view into the shared one: for taskFrom 40, task[3]
        // is shared[43].
        row.task = kept.plan.sameValues ? row.shared + row.taskFrom : taskRowOf(kept, i);
        return row;
    }
    const std::size_t width = n + (kept.plan.sameValues ? 0 : static_cast<std::size_t>(kept.largestTask));
    ++lane->lookups;
    int32_t slot = lane->slotOf[i];
    if (slot >= 0) {
        ++lane->hits;
    } else {
        slot = 0;
        // Finds the slot with the oldest use by a linear scan, done only on a miss; on a tie the
        // lower slot wins.
        for (int32_t s = 1; s < lane->slotCount; ++s) {
            if (lane->lastUse[s] < lane->lastUse[slot]) slot = s;
        }
        // The evicted sample must lose its mapping, or a later lookup of it would count as a hit
        // and return sample i's values.
        if (lane->sampleIn[slot] >= 0) lane->slotOf[lane->sampleIn[slot]] = -1;
        lane->sampleIn[slot] = i;
        lane->slotOf[i] = slot;
        double* column = lane->values + static_cast<std::size_t>(slot) * width;
        valuesInto(kept, kept.kernels.sharedKernel, i, 0, static_cast<int32_t>(n), column);
        if (!kept.plan.sameValues) {
            // Written from offset n on. A task smaller than the largest leaves old values behind
            // its own entries, so readers must stay within the task's range.
            valuesInto(kept, kept.kernels.taskKernel, i, row.taskFrom, kept.taskTo[i], column + n);
        }
    }
    // Hits and misses both advance the clock, so the column just returned is the newest and, with
    // two or more slots, survives the next miss.
    lane->lastUse[slot] = ++lane->clock;
    double* column = lane->values + static_cast<std::size_t>(slot) * width;
    row.shared = column;
    row.task = kept.plan.sameValues ? column + row.taskFrom : column + n;
    return row;
}

}  // namespace quorvel
