// The three scans of a pair step over a range of active positions: the
// maximal violation, the same fused with the gradient update, and the
// partner of the working set's i. They are the fast solver's inner loops.
//
// Each has a portable loop and an AVX2 one (four positions in the lanes of
// a register, chosen at run time by kernelPath() as the kernel values are).
// The two give the same bits: the same operations in the same grouping on
// each position, no fused multiply-add, and the same choices, because each
// lane keeps the first best of its positions by strict comparisons and the
// lanes are combined by value, ties going to the lowest sample: the first
// best in position order, as the portable loop finds it (the active list is
// ascending). A NaN is never chosen.
#pragma once

#include <cstdint>

#include "fast_solver.h"

namespace quorvel {

// The scan of no position: both maxima -Inf, no sample.
GroupViolation emptyViolation();

// groupViolation's scan over the active positions from .. to - 1 (of one
// group): I_up and I_low from s.sides, -y G and y G from s.set->labels and
// s.gradient. unordered is set by a NaN y G at any position of the range.
GroupViolation scanViolation(const FastSolver& s, int32_t from, int32_t to);

// For p in from .. to - 1 and k = s.active[p]: G_k += Qi[k] * di + Qj[k] * dj
// (the products first, then their sum, then G_k plus it), then the scan of
// scanViolation over the new gradient, in one pass.
GroupViolation updateAndScanRange(const FastSolver& s, const double* Qi, double di, const double* Qj, double dj,
                                  int32_t from, int32_t to);

// The partner of i = v.up over the active positions from .. to - 1 (LIBSVM's
// WSS 3): among k in I_low with v.upMax + y_k G_k > 0, the least gain
// -(b^2)/a with b that sum and a = (Q_ii + Q_kk) + -y_k (2 y_i Qi[k])
// (curvatureFloor where not positive); the first such k on ties, none
// (gain +Inf, j -1) when no k qualifies. Qi is i's column.
PartnerChoice scanPartner(const FastSolver& s, const GroupViolation& v, const double* Qi, int32_t from, int32_t to);

}  // namespace quorvel
