// The errors of the bound samples a full sweep examines next, computed side
// by side before the sweep reaches them.
//
// A full sweep examines every sample in ascending order, and each bound
// sample without a memo (solver_run.h) costs a fresh decision value: a pass
// over every contributor, most of a training's time where no enclosure
// applies (kernels that differ, a linear and a Gaussian one). Those values
// depend on the state alone, which no examination changes until a pair
// step succeeds. So the team computes the next ones at once from the
// current state, each by runDecisionValue's own operations, and leaves them
// in their memos, which the examinations then read; a successful step
// forgets them as it forgets every memo, and the sweep computes the next
// ones afresh. The values read are the fresh ones bit for bit: only when
// they are computed changes.
#pragma once

#include <cstdint>

namespace quorvel {

struct SolverRun;

// Before a full sweep examines sample k: when k is bound, holds no memo and
// no enclosure will be tried for it, computes the errors of k and of the
// next bound samples without a memo (as many as keep the team busy) and
// keeps them in their memos. Does nothing in runs without a team of several
// threads or without the memo.
void computeErrorsAhead(SolverRun& run, int32_t k);

}  // namespace quorvel
