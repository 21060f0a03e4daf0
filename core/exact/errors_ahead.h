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
//
// Where the Gaussian check applies (gaussian_check.h) the examinations try
// an enclosure first, most of which settle the sample. Then the team forms
// the next enclosures instead, each by the check's own operations in sums
// of its own thread; the calling thread keeps the intervals, which the
// examinations then read as if they had formed them, and carries them
// across the steps that follow. Where an interval does not settle its
// sample, the examination reads the exact error, whose kernel values the
// team then forms side by side (exactErrorOnTeam): speculated within the
// batch, most of those errors were dropped by a step before the sweep
// reached them, and each batch waited for the longest.
#pragma once

#include <cstdint>

namespace quorvel {

struct SolverRun;

// Before a full sweep examines sample k: when k is bound, holds no memo and
// no enclosure will be tried for it, computes the errors of k and of the
// next bound samples without a memo (as many as keep the team busy) and
// keeps them in their memos; where the Gaussian check applies and k holds
// neither a memo nor an interval of the current state, the same for the
// enclosures of k and of the next such samples (within k's task where the
// task kernel is linear). Does nothing in runs without a team of several
// threads or without the memo, nor where the team's scratch cannot be had.
void computeErrorsAhead(SolverRun& run, int32_t k);

}  // namespace quorvel
