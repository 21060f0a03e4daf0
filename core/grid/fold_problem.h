// One fold's problem of a cross-validated grid: the training rows (every
// row in another fold) and the held-out rows, as positions into the whole
// sample set, which stays the one the kept kernels cover.
#pragma once

#include <cstdint>

#include "allocator.h"
#include "samples.h"

namespace quorvel {

struct FoldProblem {
    int32_t fold = 0;                // 1-based
    int32_t trainCount = 0;
    int32_t* train = nullptr;        // trainCount samples, ascending
    int32_t testCount = 0;
    int32_t* test = nullptr;         // testCount samples, ascending
    int32_t groupCount = 0;          // the tasks with training rows
    int32_t* groupFrom = nullptr;    // groupCount + 1: first training position of each
    int32_t* groupTask = nullptr;    // groupCount: its 1-based task id
};

// The problem of fold f: rows whose fold is f are held out, rows of any
// other fold from 1 up train; rows of fold 0 or below take no part. False,
// holding nothing, when a request fails.
bool obtainFoldProblem(const SampleSet& set, const int32_t* folds, int32_t f, const Allocator& allocator,
                       FoldProblem& problem);
void releaseFoldProblem(const Allocator& allocator, FoldProblem& problem);

}  // namespace quorvel
