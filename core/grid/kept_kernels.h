// The kernel values of one pair of widths, computed once for a whole grid.
//
// Every fold's problem and every (C, mu) of a grid reads the same kernel
// values Ks(i, k) and, within a task, Kt(i, k) of the N rows: they are
// computed once and kept, whole where they fit the memory budget (Ks as an
// N x N matrix, Kt only as the blocks of the tasks, no Kt at all when both
// kernels give the same values), else as columns over the whole set in an
// LRU of each lane (one per unit running at a time). A column of i is Ks(i,
// .) over all N rows with Kt(i, .) over i's task, computed by the same
// vector sums either way: its values are the same bits kept whole or
// recomputed, so a cell's result does not depend on the budget.
#pragma once

#include <cstddef>
#include <cstdint>

#include "allocator.h"
#include "kernel_batch.h"
#include "kernel_setup.h"
#include "samples.h"
#include "stop_check.h"
#include "thread_team.h"

namespace quorvel {

// One row of the kept values: shared[k] = Ks(i, k) for every sample k,
// task[k - taskFrom] = Kt(i, k) for the samples k of i's task.
struct KernelRow {
    const double* shared = nullptr;
    const double* task = nullptr;
    int32_t taskFrom = 0;
};

struct KeptKernels {
    const SampleSet* set = nullptr;
    KernelSetup kernels;
    KernelPlan plan;
    int32_t* everySample = nullptr;  // N: 0 .. N - 1
    int32_t* taskFrom = nullptr;     // N: the first sample of each sample's task
    int32_t* taskTo = nullptr;       // N: one past its last
    int32_t largestTask = 0;         // rows of the largest task
    double* sharedSelf = nullptr;    // N: Ks(i, i), the same bits as in row i
    double* taskSelf = nullptr;      // N: Kt(i, i)
    bool whole = false;              // the matrices below are filled
    double* shared = nullptr;        // whole: N x N, row i at i N
    double* task = nullptr;          // whole and not plan.sameValues: the task blocks, row by row
    int64_t* taskRowAt = nullptr;    // whole and not plan.sameValues: N, where row i's block entries start
};

// The LRU of columns of one lane (not whole): slotCount columns of N +
// largestTask doubles (N when plan.sameValues).
struct ColumnLane {
    int32_t slotCount = 0;
    double* values = nullptr;
    int32_t* slotOf = nullptr;    // N: the slot holding a sample's column, -1: none
    int32_t* sampleIn = nullptr;  // slotCount: the sample a slot holds, -1: none
    int64_t* lastUse = nullptr;   // slotCount
    int64_t clock = 0;
    int64_t lookups = 0, hits = 0;
};

// The bytes whole matrices take for set's tasks under kernels.
double wholeBytes(const SampleSet& set, const KernelSetup& kernels);
// The cost of computing one row into a lane, in entries of Q (about a
// feature's multiply and add each): N d, and the task's block.
int64_t rowWork(const KeptKernels& kept);
// The bytes of one lane's column.
double columnBytes(const KeptKernels& kept);

// Obtains and fills the kept values of set under kernels: whole when
// wholeBytes fits budgetBytes (the rows computed on team, the same bits for
// every thread count), else only the bookkeeping. stop is polled on the
// calling thread between blocks of rows. noMemory and stopped hold
// nothing.
enum class KeepOutcome { kept, noMemory, stopped };
KeepOutcome keepKernels(const SampleSet& set, const KernelSetup& kernels, double budgetBytes,
                        const Allocator& allocator, ThreadTeam* team, const StopCheck& stop, KeptKernels& kept);
void releaseKernels(const Allocator& allocator, KeptKernels& kept);

// Obtains a lane of slotCount (at least 1) columns. False, holding nothing,
// when a request fails.
bool obtainLane(const KeptKernels& kept, int32_t slotCount, const Allocator& allocator, ColumnLane& lane);
void releaseLane(const Allocator& allocator, ColumnLane& lane);

// Row i: from the whole matrices, or from lane's LRU (computed into the
// least recently used slot when not there; valid until the lane's next
// call).
KernelRow kernelRow(const KeptKernels& kept, ColumnLane* lane, int32_t i);

}  // namespace quorvel
