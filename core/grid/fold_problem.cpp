/*
 * Splits the samples by fold in two passes, one counting to size the arrays and one filling them
 * in sample order, then marks where the task changes along the training rows.
 */
#include "fold_problem.h"

namespace quorvel {

bool obtainFoldProblem(const SampleSet& set, const int32_t* folds, int32_t f, const Allocator& allocator,
                       FoldProblem& problem) {
    // Drops the old pointers without giving them back, so a problem still holding arrays must be
    // released first.
    problem = FoldProblem{};
    problem.fold = f;
    const uint32_t n = set.sampleCount;
    int32_t groups = 0;
    for (uint32_t k = 0; k < n; ++k) {
        if (folds[k] == f) {
            ++problem.testCount;
        } else if (folds[k] > 0) {
            ++problem.trainCount;
        }
    }
    const bool ok = obtain(allocator, static_cast<std::size_t>(problem.trainCount), problem.train) &&
                    obtain(allocator, static_cast<std::size_t>(problem.testCount), problem.test);
    if (!ok) {
        releaseFoldProblem(allocator, problem);
        return false;
    }
    int32_t trained = 0, tested = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const auto index = static_cast<int32_t>(k);
        if (folds[k] == f) {
            problem.test[tested++] = index;
        } else if (folds[k] > 0) {
            // Compares with the last training row, so held-out rows in between do not split a
            // task; a task with non-contiguous training rows would count as several groups.
            if (trained == 0 || set.taskIds[problem.train[trained - 1]] != set.taskIds[k]) ++groups;
            problem.train[trained++] = index;
        }
    }
    problem.groupCount = groups;
    if (!obtain(allocator, static_cast<std::size_t>(groups) + 1, problem.groupFrom) ||
        !obtain(allocator, static_cast<std::size_t>(groups), problem.groupTask)) {
        releaseFoldProblem(allocator, problem);
        return false;
    }
    int32_t group = 0;
    for (int32_t p = 0; p < trained; ++p) {
        const int32_t task = set.taskIds[problem.train[p]];
        // Must match the test that counted groups, which sized both arrays.
        if (p == 0 || task != set.taskIds[problem.train[p - 1]]) {
            problem.groupFrom[group] = p;
            problem.groupTask[group] = task;
            ++group;
        }
    }
    // The end mark closes the last group: training tasks 1, 1, 3 give groupFrom 0, 2, 3; no
    // training rows give just 0.
    problem.groupFrom[groups] = trained;
    return true;
}

void releaseFoldProblem(const Allocator& allocator, FoldProblem& problem) {
    giveBack(allocator, problem.groupTask);
    giveBack(allocator, problem.groupFrom);
    giveBack(allocator, problem.test);
    giveBack(allocator, problem.train);
}

}  // namespace quorvel
