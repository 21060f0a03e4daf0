#include "solver_state.h"

#include "solver_run.h"

namespace quorvel {

Status obtainTaskBias(const Allocator& allocator, std::size_t taskCount, SolverState& state) {
    state.taskCount = taskCount;
    return obtain(allocator, taskCount, state.taskBias) ? Status::ok : Status::noMemoryForErrorCache;
}

// Both run without the memo, so they read the state exactly as the literal
// algorithm does and write nothing: the const_cast only lets them share the
// run's code.
double decisionValue(const Training& training, int32_t k) {
    SolverRun run(const_cast<Training&>(training), false);
    return runDecisionValue(run, k);
}

double sampleError(const Training& training, int32_t k) {
    SolverRun run(const_cast<Training&>(training), false);
    return runError(run, k);
}

}  // namespace quorvel
