#include "grid_cell.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fast_columns.h"
#include "fast_solver.h"
#include "pair_move.h"
#include "task_bias.h"

namespace quorvel {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// A multiplier within a rounding residue of a bound (a pair update's C -
// diff or sum - C leaves values such as 2^-54) is put on it: a residue at 0
// would count as free and set its task's bias alone, where the interval the
// bound multipliers allow gives its middle (measured: biases 0.02 to 0.04
// apart, at C = 0.1, between two optima of the same objective). The shift
// of the task's sum of y a is below 1e-12 C per multiplier.
double snapped(double a, double C) {
    const double residue = std::isfinite(C) ? 1e-12 * C : 0.0;
    if (a < residue) return 0.0;
    if (a > C - residue) return C;
    return a;
}

// The values a loop over training positions reads, held in locals: read
// through the record, every store into the gradient (a double, as they
// are) would make the compiler load them again.
struct Operands {
    const int32_t* train;
    const double* labels;
    double invMu;
};

Operands operandsOf(const CellSolver& cell) { return {cell.problem->train, cell.labels, cell.invMu}; }

// Q(p, q) from p's kept row, where same says whether q is of p's task:
// Q is never stored, each entry formed where it is read (the gather of one
// kept value, or two, and a product).
template <bool same>
double entryAt(const Operands& o, const KernelRow& row, double yp, int32_t q) {
    const int32_t k = o.train[q];
    const double task = same ? row.task[k - row.taskFrom] : 0.0;
    return columnEntry(yp, o.labels[q], same, row.shared[k], task, o.invMu);
}

// Row of sample k; a row the lane computes adds its cost to work.
KernelRow sampleRow(const CellSolver& cell, ColumnLane* lane, int32_t k, int64_t& work) {
    if (lane == nullptr) return kernelRow(*cell.kept, lane, k);
    const int64_t hits = lane->hits;
    const KernelRow row = kernelRow(*cell.kept, lane, k);
    if (lane->hits == hits) work += rowWork(*cell.kept);
    return row;
}

KernelRow rowOf(const CellSolver& cell, ColumnLane* lane, int32_t p, int64_t& work) {
    return sampleRow(cell, lane, cell.problem->train[p], work);
}

// G_q += a Q(p, q) over the positions from .. to - 1, same as above.
template <bool same>
void addColumn(const Operands o, double* gradient, KernelRow row, double yp, double a, int32_t from, int32_t to) {
    for (int32_t q = from; q < to; ++q) gradient[q] += a * entryAt<same>(o, row, yp, q);
}

// G = Qa - e, from nothing: G = -e, then the ascending sum over the p with
// a_p > 0, from rebuildNext on until work reaches budget (a rebuild may
// span many calls; where they cut it changes no bit).
void startRebuild(CellSolver& cell) {
    std::fill(cell.gradient, cell.gradient + cell.problem->trainCount, -1.0);
    cell.rebuildNext = 0;
}

void continueRebuild(CellSolver& cell, ColumnLane* lane, int64_t& work, int64_t budget) {
    const FoldProblem& problem = *cell.problem;
    const int32_t n = problem.trainCount;
    const Operands o = operandsOf(cell);
    int32_t p = cell.rebuildNext;
    int32_t group = static_cast<int32_t>(
                        std::upper_bound(problem.groupFrom, problem.groupFrom + problem.groupCount + 1, p) -
                        problem.groupFrom) - 1;
    for (; p < n && work < budget; ++p) {
        while (p >= problem.groupFrom[group + 1]) ++group;
        const double a = cell.alpha[p];
        work += 1;
        if (!(a > 0.0)) continue;
        const KernelRow row = rowOf(cell, lane, p, work);
        const double yp = cell.labels[p];
        for (int32_t other = 0; other < problem.groupCount; ++other) {
            const int32_t from = problem.groupFrom[other], to = problem.groupFrom[other + 1];
            if (other == group) {
                addColumn<true>(o, cell.gradient, row, yp, a, from, to);
            } else {
                addColumn<false>(o, cell.gradient, row, yp, a, from, to);
            }
        }
        work += 2 * static_cast<int64_t>(n);
    }
    cell.rebuildNext = p < n ? p : -1;
}

inline void scanInto(GroupScan& v, double y, double a, double g, double C, int32_t q) {
    const double yg = y * g;
    v.unordered = v.unordered || yg != yg;
    if (inUp(y, a, C) && -yg > v.upMax) {
        v.upMax = -yg;
        v.up = q;
    }
    if (inLow(y, a, C) && yg > v.lowMax) v.lowMax = yg;
}

GroupScan scanGroup(const CellSolver& cell, int32_t group) {
    GroupScan v;
    const double* labels = cell.labels;
    const double* alpha = cell.alpha;
    const double* gradient = cell.gradient;
    const double C = cell.C;
    const int32_t* active = cell.active;
    for (int32_t r = cell.groupActive[group]; r < cell.groupActive[group + 1]; ++r) {
        const int32_t q = active[r];
        scanInto(v, labels[q], alpha[q], gradient[q], C, q);
    }
    return v;
}

struct Partner {
    double gain = infinity;
    int32_t j = -1;
};

// LIBSVM's WSS 3 within the group, Q(i, q) formed for the candidates only.
Partner findPartner(const CellSolver& cell, const GroupScan& v, const KernelRow row, int32_t group) {
    Partner best;
    const Operands o = operandsOf(cell);
    const double* alpha = cell.alpha;
    const double* gradient = cell.gradient;
    const double* diagonal = cell.diagonal;
    const double C = cell.C;
    const double yi = o.labels[v.up];
    const double twoYi = 2.0 * yi, Qii = diagonal[v.up], upMax = v.upMax;
    const int32_t* active = cell.active;
    for (int32_t r = cell.groupActive[group]; r < cell.groupActive[group + 1]; ++r) {
        const int32_t q = active[r];
        const double y = o.labels[q];
        const double difference = upMax + y * gradient[q];
        if (!(inLow(y, alpha[q], C) && difference > 0.0)) continue;
        const double curvature = (Qii + diagonal[q]) + -y * (twoYi * entryAt<true>(o, row, yi, q));
        const double a = curvature > 0.0 ? curvature : curvatureFloor;
        const double gain = -(difference * difference) / a;
        if (gain < best.gain) best = {gain, q};
    }
    return best;
}

// G_q += Q(i, q) di + Q(j, q) dj over group, and its scan for the next
// selection.
template <bool same>
GroupScan updateGroup(CellSolver& cell, const KernelRow rowI, double yi, double di, const KernelRow rowJ, double yj,
                      double dj, int32_t group) {
    GroupScan v;
    const Operands o = operandsOf(cell);
    double* gradient = cell.gradient;
    const double* alpha = cell.alpha;
    const double C = cell.C;
    const int32_t* active = cell.active;
    const int32_t from = cell.groupActive[group], to = cell.groupActive[group + 1];
    for (int32_t r = from; r < to; ++r) {
        const int32_t q = active[r];
        gradient[q] += entryAt<same>(o, rowI, yi, q) * di + entryAt<same>(o, rowJ, yj, q) * dj;
    }
    for (int32_t r = from; r < to; ++r) {
        const int32_t q = active[r];
        scanInto(v, o.labels[q], alpha[q], gradient[q], C, q);
    }
    return v;
}

// The pair moves along y_i a_i + y_j a_j = const, clipped to the box: the
// fast solver's move, with one C for both.
void movePair(CellSolver& cell, int32_t i, int32_t j, double entry) {
    double* alpha = cell.alpha;
    const double C = cell.C;
    movePairInBoxes(alpha, cell.gradient, i, j, cell.labels[i] != cell.labels[j], cell.diagonal[i], cell.diagonal[j],
                    entry, C, C);
    alpha[i] = snapped(alpha[i], C);
    alpha[j] = snapped(alpha[j], C);
}

// LIBSVM's be_shrunk: a bound multiplier that can be neither the i nor the
// j of a violating pair of its task.
bool canShrink(const CellSolver& cell, int32_t q, const GroupScan& v) {
    const double y = cell.labels[q], a = cell.alpha[q], g = cell.gradient[q];
    if (a >= cell.C) return y > 0.0 ? -g > v.upMax : -g > v.lowMax;
    if (a <= 0.0) return y > 0.0 ? g > v.lowMax : g > v.upMax;
    return false;
}

// Every position active again; whether the gradient of the shrunk ones must
// be rebuilt (the rebuild is then under way).
bool unshrink(CellSolver& cell) {
    const FoldProblem& problem = *cell.problem;
    for (int32_t q = 0; q < problem.trainCount; ++q) cell.active[q] = q;
    std::copy(problem.groupFrom, problem.groupFrom + problem.groupCount + 1, cell.groupActive);
    cell.scansFresh = false;
    if (cell.activeCount == problem.trainCount) return false;
    cell.activeCount = problem.trainCount;
    startRebuild(cell);
    return true;
}

void rescan(CellSolver& cell, int64_t& work) {
    if (cell.scansFresh) return;
    for (int32_t group = 0; group < cell.problem->groupCount; ++group) cell.scans[group] = scanGroup(cell, group);
    cell.scansFresh = true;
    work += cell.activeCount;
}

// The bound positions no selection can pick leave the active set.
void shrinkPass(CellSolver& cell, int64_t& work) {
    const FoldProblem& problem = *cell.problem;
    rescan(cell, work);
    int32_t kept = 0;
    int32_t from = cell.groupActive[0];
    for (int32_t group = 0; group < problem.groupCount; ++group) {
        const int32_t to = cell.groupActive[group + 1];
        cell.groupActive[group] = kept;
        for (int32_t r = from; r < to; ++r) {
            const int32_t q = cell.active[r];
            if (!canShrink(cell, q, cell.scans[group])) cell.active[kept++] = q;
        }
        from = to;
    }
    cell.groupActive[problem.groupCount] = kept;
    cell.activeCount = kept;
    cell.scansFresh = false;
}

// The fast solver's shrinking: once every task is within ten times the
// tolerance the gradient is made whole once (true: that rebuild is under
// way, the pass follows it); then the pass.
bool shrink(CellSolver& cell, int64_t& work) {
    const FoldProblem& problem = *cell.problem;
    rescan(cell, work);
    if (!cell.unshrunk) {
        bool nearlyDone = true;
        for (int32_t group = 0; group < problem.groupCount && nearlyDone; ++group) {
            nearlyDone = cell.scans[group].within(10.0 * cell.tolerance);
        }
        if (nearlyDone) {
            cell.unshrunk = true;
            if (unshrink(cell)) return true;
        }
    }
    shrinkPass(cell, work);
    return false;
}

// Updates between two shrinking passes (LIBSVM's counter).
int64_t shrinkingInterval(int32_t n) { return std::min<int64_t>(std::max(n, 1), 1000); }

}  // namespace

bool obtainCell(const KeptKernels& kept, const FoldProblem& problem, double tolerance, const Allocator& allocator,
                CellSolver& cell) {
    cell = CellSolver{};
    cell.kept = &kept;
    cell.problem = &problem;
    cell.tolerance = tolerance;
    const auto n = static_cast<std::size_t>(problem.trainCount);
    const bool ok = obtain(allocator, n, cell.labels) && obtain(allocator, n, cell.alpha) &&
                    obtain(allocator, n, cell.gradient) && obtain(allocator, n, cell.diagonal) &&
                    obtain(allocator, static_cast<std::size_t>(problem.groupCount), cell.scans) &&
                    obtain(allocator, n, cell.active) &&
                    obtain(allocator, static_cast<std::size_t>(problem.groupCount) + 1, cell.groupActive);
    if (!ok) {
        releaseCell(allocator, cell);
        return false;
    }
    for (std::size_t p = 0; p < n; ++p) cell.labels[p] = kept.set->labels[problem.train[p]];
    return true;
}

void releaseCell(const Allocator& allocator, CellSolver& cell) {
    giveBack(allocator, cell.groupActive);
    giveBack(allocator, cell.active);
    giveBack(allocator, cell.scans);
    giveBack(allocator, cell.diagonal);
    giveBack(allocator, cell.gradient);
    giveBack(allocator, cell.alpha);
    giveBack(allocator, cell.labels);
}

int64_t startCell(CellSolver& cell, double C, double mu) {
    const int32_t n = cell.problem->trainCount;
    if (!(cell.C > 0.0) || cell.warmStart == WarmStart::cold) {
        std::fill(cell.alpha, cell.alpha + n, 0.0);
    } else if (cell.warmStart == WarmStart::clipped && C > cell.C) {
        // Every multiplier stays inside the larger box.
    } else if (C != cell.C) {
        // An infinite ratio (from or to C = Inf) cannot scale: a larger box
        // keeps the multipliers as they are, a smaller one clips them.
        const bool scales = std::isfinite(C / cell.C);
        const double ratio = scales ? C / cell.C : 1.0;
        for (int32_t p = 0; p < n; ++p) {
            const double a = cell.alpha[p];
            cell.alpha[p] = snapped(scales && a >= cell.C ? C : std::min(C, a * ratio), C);
        }
    }
    cell.C = C;
    cell.invMu = 1.0 / mu;
    cell.iterations = 0;
    cell.scansFresh = false;
    cell.unshrunk = false;
    cell.shrinkCounter = shrinkingInterval(n);
    for (int32_t q = 0; q < n; ++q) cell.active[q] = q;
    std::copy(cell.problem->groupFrom, cell.problem->groupFrom + cell.problem->groupCount + 1, cell.groupActive);
    cell.activeCount = n;
    for (int32_t p = 0; p < n; ++p) {
        const int32_t k = cell.problem->train[p];
        const double y = cell.labels[p];
        cell.diagonal[p] = columnEntry(y, y, true, cell.kept->sharedSelf[k], cell.kept->taskSelf[k], cell.invMu);
    }
    startRebuild(cell);
    cell.pending = CellPending::none;
    return n;
}

namespace {

struct Selection {
    bool violated = false;
    int32_t i = -1, j = -1, group = -1;
};

Selection select(CellSolver& cell, ColumnLane* lane, int64_t& work) {
    const FoldProblem& problem = *cell.problem;
    rescan(cell, work);
    Selection best;
    double bestGain = infinity;
    for (int32_t group = 0; group < problem.groupCount; ++group) {
        const GroupScan& v = cell.scans[group];
        if (v.within(cell.tolerance)) continue;
        best.violated = true;
        if (v.up < 0) continue;
        const Partner partner = findPartner(cell, v, rowOf(cell, lane, v.up, work), group);
        work += 2 * static_cast<int64_t>(cell.groupActive[group + 1] - cell.groupActive[group]);
        if (partner.j >= 0 && partner.gain < bestGain) {
            bestGain = partner.gain;
            best.i = v.up;
            best.j = partner.j;
            best.group = group;
        }
    }
    return best;
}

}  // namespace

CellStep stepCell(CellSolver& cell, ColumnLane* lane, int64_t& work, int64_t budget) {
    const FoldProblem& problem = *cell.problem;
    if (cell.rebuildNext >= 0) {
        continueRebuild(cell, lane, work, budget);
        return CellStep::rebuilding;
    }
    const bool selectAgain = cell.pending == CellPending::selectAgain;
    if (cell.pending == CellPending::shrinkPass) {
        cell.pending = CellPending::none;
        shrinkPass(cell, work);
    } else if (!selectAgain && cell.shrinking && --cell.shrinkCounter == 0) {
        cell.shrinkCounter = shrinkingInterval(problem.trainCount);
        if (shrink(cell, work)) {
            cell.pending = CellPending::shrinkPass;
            return CellStep::rebuilding;
        }
    }
    const Selection pair = select(cell, lane, work);
    if (selectAgain) {
        // The selection over every position, after the rebuild.
        cell.pending = CellPending::none;
        if (!pair.violated) return CellStep::converged;
        cell.shrinkCounter = 1;
    } else if (!pair.violated) {
        // Within the tolerance on the active set: on every position?
        if (!unshrink(cell)) return CellStep::converged;
        cell.pending = CellPending::selectAgain;
        return CellStep::rebuilding;
    }
    if (pair.i < 0) return CellStep::stuck;
    const int32_t bestI = pair.i, bestJ = pair.j, bestGroup = pair.group;
    // Both rows at once: a lane keeps at least two.
    const KernelRow rowI = rowOf(cell, lane, bestI, work);
    const KernelRow rowJ = rowOf(cell, lane, bestJ, work);
    const double yi = cell.labels[bestI], yj = cell.labels[bestJ];
    const double oldI = cell.alpha[bestI], oldJ = cell.alpha[bestJ];
    movePair(cell, bestI, bestJ, entryAt<true>(operandsOf(cell), rowI, yi, bestJ));
    const double di = cell.alpha[bestI] - oldI, dj = cell.alpha[bestJ] - oldJ;
    for (int32_t group = 0; group < problem.groupCount; ++group) {
        cell.scans[group] = group == bestGroup ? updateGroup<true>(cell, rowI, yi, di, rowJ, yj, dj, group)
                                               : updateGroup<false>(cell, rowI, yi, di, rowJ, yj, dj, group);
    }
    cell.scansFresh = true;
    work += 3 * static_cast<int64_t>(cell.activeCount);
    ++cell.iterations;
    return CellStep::stepped;
}

CellReport finishCell(const CellSolver& cell, ColumnLane* lane, std::size_t taskCount, double* taskBias,
                      double* values, int64_t& work) {
    const FoldProblem& problem = *cell.problem;
    CellReport report;
    for (std::size_t t = 0; t < taskCount; ++t) taskBias[t] = 0.0;
    for (int32_t group = 0; group < problem.groupCount; ++group) {
        BiasTally tally;
        for (int32_t p = problem.groupFrom[group]; p < problem.groupFrom[group + 1]; ++p) {
            tallyBias(tally, cell.labels[p], cell.gradient[p], cell.alpha[p], cell.C);
        }
        taskBias[problem.groupTask[group] - 1] = biasOf(tally);

        const GroupScan v = scanGroup(cell, group);
        report.maxViolation = v.unordered ? std::numeric_limits<double>::quiet_NaN()
                                          : std::max(report.maxViolation, v.upMax + v.lowMax);
    }
    double sum = 0.0;
    for (int32_t p = 0; p < problem.trainCount; ++p) sum += cell.alpha[p] * (1.0 - cell.gradient[p]);
    report.objective = sum / 2.0;
    const int32_t* taskIds = cell.kept->set->taskIds;
    for (int32_t q = 0; q < problem.testCount; ++q) {
        const int32_t h = problem.test[q];
        const KernelRow row = sampleRow(cell, lane, h, work);
        const int32_t task = taskIds[h];
        double value = 0.0;
        for (int32_t p = 0; p < problem.trainCount; ++p) {
            const double a = cell.alpha[p];
            if (!(a > 0.0)) continue;
            const int32_t k = problem.train[p];
            value += row.shared[k] * (a * cell.labels[p]);
            if (taskIds[k] == task) value += row.task[k - row.taskFrom] * ((cell.invMu * a) * cell.labels[p]);
        }
        values[q] = value + taskBias[task - 1];
        work += problem.trainCount;
    }
    return report;
}

}  // namespace quorvel
