#include "fast_solver.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "kernel_batch.h"
#include "pair_move.h"
#include "step_scans.h"
#include "task_bias.h"

namespace quorvel {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

bool atUpper(double a, double C) { return a >= C; }
bool atLower(double a) { return a <= 0.0; }

void updateSides(FastSolver& s, int32_t k) {
    const double y = s.set->labels[k], a = s.alpha[k];
    const double C = s.box[k];
    s.sides[k] = static_cast<uint8_t>((inUp(y, a, C) ? inUpSide : 0) | (inLow(y, a, C) ? inLowSide : 0));
}

// What an active column covers now: every sample while all are active.
Coverage activeCoverage(const FastSolver& s) {
    return s.activeCount == static_cast<int32_t>(s.set->sampleCount) ? Coverage::everySample
                                                                      : Coverage::activeSamples;
}

// Units of one position of a scan (thread_team.h): a few loads and
// comparisons; of one gradient update: two products and a sum.
constexpr int64_t scanCost = 4;
constexpr int64_t gradientCost = 2;

// The fewest positions of a piece, which bounds the pieces of a job.
constexpr int64_t minimumStepGrain = 16;
// A pair step's pieces hold an eighth of the team's least piece work (about
// 2.5 us), and a job of one such piece stays whole on the calling thread.
// Each step is only two jobs, of 10 to 30 us at N = 5000; kept whole below
// twice the least piece work, as they were, they never split there, and
// 5000 samples trained in 0.19 s on 7 threads against 0.20 s on one; cut
// this fine they split and took 0.14 s. Pieces of a quarter or of a
// sixteenth were slower (measured).
constexpr int64_t stepWorkShare = 8;

// The largest tile of packed rows the rebuild asks for (8 MB); a larger
// one, of rows of hundreds of thousands of features, is read in place.
constexpr std::size_t maximumTileDoubles = std::size_t{1} << 20;

// The fewest positions of a piece on one thread, where pieces only cut a
// job for the combine of its scans: every piece computes its columns over
// its own rows (the sums prefetch the rows of the group after the one they
// sum only within a piece) and closes its scans, so pieces of 16 positions
// left every other group's rows unfetched and paid the piece's fixed work
// for few positions. Pieces of 1024 in place of 16 took sandals/sneakers
// N = 12000 C = 1 from 5.7-6.0 s to 3.8-4.4 s and shirts/T-shirts N = 6000
// C = 10 from 4.1 s to 3.2 s (measured), the same bits.
constexpr int64_t oneThreadGrain = 1024;

// The grain the team's grainFor gives for cost with options.pieceWork.
int64_t grainOf(const FastOptions& options, int64_t cost) {
    if (cost < 1) cost = 1;  // linear kernels over rows without features cost nothing
    return cost >= options.pieceWork ? 1 : (options.pieceWork + cost - 1) / cost;
}

// Positions per piece of a job of positions of cost units each; a job of
// one piece runs whole, on the calling thread.
int64_t stepGrain(const FastSolver& s, int64_t cost, int64_t positions) {
    FastOptions share = s.options;
    share.pieceWork = std::max<int64_t>(1, share.pieceWork / stepWorkShare);
    return std::min(std::max<int64_t>(positions, 1), std::max(minimumStepGrain, grainOf(share, cost)));
}

// Whether a job of work units pays for starting or waking a worker: from
// half the team's least piece work on (about 10 us). Smaller jobs split
// only over the workers still spinning from the jobs before: in trainings
// of 5000 samples, where steps follow each other within microseconds, all
// of them; in small ones, where the larger jobs are the seldom ones (a
// column not cached), the workers have gone to sleep and the job runs on
// the calling thread, as waking them would cost more than the job. Waking
// workers for every job of two pieces or more, 2000 samples in 20 tasks
// trained in 0.08 s on 7 threads, against 0.06 s so (measured).
bool worthWaking(const FastSolver& s, int64_t work) { return work >= s.options.pieceWork / 2; }

// One exp of approxExps (fast_columns.h) with its argument, in the team's
// units: about ten instructions in AVX2 lanes, against the C library exp's
// expWork.
constexpr int64_t approxExpWork = 4;

// Units of one position of a request: d features per column, and the exps.
int64_t columnCost(const FastSolver& s, int32_t columnCount) {
    const KernelPlan& plan = s.columns.plan;
    const int64_t exps = !plan.needDistance ? 0 : (plan.sameValues || plan.needDot ? 1 : 2);
    return columnCount * (static_cast<int64_t>(s.set->dimension) + exps * approxExpWork);
}

// The pieces of a job in s.pieces: count of them; whole when the job is
// too small to split and runs on the calling thread; wake when it pays for
// waking workers (worthWaking).
struct PieceCut {
    int64_t count;
    bool whole;
    bool wake;
};

// Cuts the active positions of the groups groups[0 .. groupCount - 1]
// (ascending), cost units each, into s.pieces (stepGrain), each group's
// range on its own (an empty group has none).
PieceCut cutPieces(FastSolver& s, const int32_t* groups, int32_t groupCount, int64_t cost) {
    int64_t positions = 0;
    for (int32_t g = 0; g < groupCount; ++g) positions += s.groupActive[groups[g] + 1] - s.groupActive[groups[g]];
    const int64_t grain = std::max(s.team->size() <= 1 ? oneThreadGrain : 0, stepGrain(s, cost, positions));
    int64_t count = 0;
    for (int32_t g = 0; g < groupCount; ++g) {
        const int32_t group = groups[g];
        const int32_t end = s.groupActive[group + 1];
        for (int32_t from = s.groupActive[group]; from < end;) {
            const auto to = static_cast<int32_t>(std::min<int64_t>(end, from + grain));
            s.pieces[count++] = {from, to, group};
            from = to;
        }
    }
    return {count, grain >= positions, worthWaking(s, positions * cost)};
}

// fn(q, s.pieces[q]) for every piece of cut, on the team unless whole.
template <typename Fn>
void forEachPiece(const FastSolver& s, PieceCut cut, Fn&& fn) {
    forEachRange(
        cut.whole ? nullptr : s.team, cut.count, 1,
        [&](int64_t a, int64_t b) {
            for (int64_t q = a; q < b; ++q) fn(q, s.pieces[q]);
        },
        cut.wake);
}

// A slot for i's column; -1 and outOfMemory set when none can be had.
int32_t claimOrFail(FastSolver& s, int32_t i, Coverage coverage, int32_t group) {
    const int32_t slot = claimColumn(s.cache, i, coverage, group, s.epoch);
    if (slot < 0) s.outOfMemory = true;
    return slot;
}

// i's column for coverage: from the cache, else a claimed slot added to
// request (to be computed). Null, outOfMemory set, when none can be had.
double* columnOrRequest(FastSolver& s, int32_t i, Coverage coverage, int32_t group, ColumnRequest& request) {
    int32_t slot = findColumn(s.cache, i, coverage, group, s.epoch);
    if (slot >= 0) return columnOf(s.cache, slot);
    slot = claimOrFail(s, i, coverage, group);
    if (slot < 0) return nullptr;
    request.sample[request.count] = i;
    request.column[request.count] = columnOf(s.cache, slot);
    ++request.count;
    return columnOf(s.cache, slot);
}

// Folds a later piece's scan into r: the first maximum is kept.
void combineViolation(GroupViolation& r, const GroupViolation& piece) {
    if (piece.upMax > r.upMax) {
        r.upMax = piece.upMax;
        r.up = piece.up;
    }
    if (piece.lowMax > r.lowMax) r.lowMax = piece.lowMax;
    r.unordered = r.unordered || piece.unordered;
}

// s.violations from the piece scans of s.violationPieces[0 .. count - 1],
// in piece order.
void gatherViolations(FastSolver& s, int64_t count) {
    for (int32_t group = 0; group < s.groupCount; ++group) s.violations[group] = emptyViolation();
    for (int64_t q = 0; q < count; ++q) combineViolation(s.violations[s.pieces[q].group], s.violationPieces[q]);
    s.violationsFresh = true;
}

// Every group's violation over the active set, rescanned on the team unless
// the last update job left it fresh.
const GroupViolation* currentViolations(FastSolver& s) {
    if (s.violationsFresh) return s.violations;
    const PieceCut cut = cutPieces(s, s.everyGroup, s.groupCount, scanCost);
    forEachPiece(s, cut, [&](int64_t q, const StepPiece& piece) {
        s.violationPieces[q] = scanViolation(s, piece.from, piece.to);
    });
    gatherViolations(s, cut.count);
    return s.violations;
}

// LIBSVM's be_shrunk: a bound sample that can be neither the i nor the j of
// a violating pair of its group.
bool canShrink(const FastSolver& s, int32_t k, const GroupViolation& v) {
    const double y = s.set->labels[k];
    const double a = s.alpha[k];
    const double g = s.gradient[k];
    if (atUpper(a, s.box[k])) return y > 0.0 ? -g > v.upMax : -g > v.lowMax;
    if (atLower(a)) return y > 0.0 ? g > v.lowMax : g > v.upMax;
    return false;
}

// For k in 0 .. N - 1 (positions from .. to - 1): Gbar_k += weight * Q[k].
void updateGradientBarRange(double* gradientBar, const double* Q, double weight, int32_t from, int32_t to) {
    for (int32_t k = from; k < to; ++k) gradientBar[k] += weight * Q[k];
}

// The gradient of every inactive sample k, from start_k = Gbar_k - 1:
// G_k = start_k + sum over the free f, ascending, of a_f Q(f, k). One job
// over the inactive samples: each piece is a tile of their rows, packed
// once (packRows), against which the free columns are computed four at a
// time, so the job is dispatched once, not once per few free samples, and
// its pieces are sized for one pair's columns as a pair step's are.
// Requires the columns' scratch and s.rebuild to be free.
void rebuildInactive(FastSolver& s, const int32_t* freeList, int32_t freeCount, const int32_t* inactive,
                     int32_t inactiveCount) {
    const auto n = static_cast<std::size_t>(s.set->sampleCount);
    const int32_t d = s.set->dimension;
    const int64_t grain = stepGrain(s, columnCost(s, 2), inactiveCount);
    forEachBlock(s.team, inactiveCount, grain, [&](int64_t from, int64_t to) {
        const auto a = static_cast<int32_t>(from), b = static_cast<int32_t>(to);
        for (int32_t q = a; q < b; ++q) {
            const int32_t k = inactive[q];
            s.gradient[k] = s.gradientBar[k] + -1.0;
        }
        // The tile from the C library, on whichever thread runs the piece;
        // without it the sums read the rows where they are.
        const std::size_t tileSize = packedSize(b - a, d);
        double* tile = tileSize <= maximumTileDoubles
                           ? static_cast<double*>(std::malloc(std::max<std::size_t>(tileSize, 1) * sizeof(double)))
                           : nullptr;
        if (tile != nullptr) packRows(s.set->rows, inactive + a, b - a, d, tile);
        for (int32_t f = 0; f < freeCount; f += maxColumnsAtOnce) {
            ColumnRequest request;
            request.count = std::min(maxColumnsAtOnce, freeCount - f);
            for (int32_t c = 0; c < request.count; ++c) {
                request.sample[c] = freeList[f + c];
                request.column[c] = s.rebuild + static_cast<std::size_t>(c) * n;
            }
            computeColumnRange(s.columns, request, inactive, a, b, tile);
            for (int32_t q = a; q < b; ++q) {
                const int32_t k = inactive[q];
                for (int32_t c = 0; c < request.count; ++c) {
                    s.gradient[k] += s.alpha[request.sample[c]] * request.column[c][k];
                }
            }
        }
        std::free(tile);
    });
}

// The inactive samples, ascending (the complement of the active list),
// into s.spare; their count.
int32_t listInactive(FastSolver& s) {
    const auto n = static_cast<int32_t>(s.set->sampleCount);
    int32_t inactiveCount = 0;
    for (int32_t k = 0, p = 0; k < n; ++k) {
        if (p < s.activeCount && s.active[p] == k) {
            ++p;
        } else {
            s.spare[inactiveCount++] = k;
        }
    }
    return inactiveCount;
}

// Completes request's column (one, claimed over every sample) where it
// already holds the active samples' entries: computes the inactive ones
// alone and empties request. A column's entries do not depend on the
// positions it is computed over with, so the column is the one computed
// over every sample.
void completeOverInactive(FastSolver& s, ColumnRequest& request) {
    const int32_t inactiveCount = listInactive(s);
    const int64_t cost = columnCost(s, request.count);
    forEachRange(
        s.team, inactiveCount, stepGrain(s, cost, inactiveCount),
        [&](int64_t from, int64_t to) {
            computeColumnRange(s.columns, request, s.spare, static_cast<int32_t>(from), static_cast<int32_t>(to));
        },
        worthWaking(s, inactiveCount * cost));
    request.count = 0;
}

// Keeps Gbar in step when a multiplier reaches or leaves C: one job that
// computes i's column over every sample where it is not cached and adds it
// in. The pair step has just had i's column over the active samples, so
// mostly only the inactive ones are computed: LIBSVM's full column, without
// computing again what the cache holds (shirts/T-shirts N = 12000 C = 1,
// one thread: 17.9 s to 11.7 s, the same bits; measured).
void updateGradientBar(FastSolver& s, int32_t i, bool wasUpper) {
    const bool isUpper = atUpper(s.alpha[i], s.box[i]);
    if (wasUpper == isUpper) return;
    const auto n = static_cast<int32_t>(s.set->sampleCount);
    const bool activeAtHand = coversActive(s.cache, i, s.epoch);
    ColumnRequest request;
    const double* Q = columnOrRequest(s, i, Coverage::everySample, -1, request);
    if (Q == nullptr) return;
    if (request.count > 0 && activeAtHand) completeOverInactive(s, request);
    const double weight = wasUpper ? -s.box[i] : s.box[i];
    const int64_t cost = columnCost(s, request.count) + gradientCost;
    forEachRange(
        s.team, n, stepGrain(s, cost, n),
        [&](int64_t from, int64_t to) {
            const auto a = static_cast<int32_t>(from), b = static_cast<int32_t>(to);
            if (request.count > 0) computeColumnRange(s.columns, request, s.everySample, a, b);
            updateGradientBarRange(s.gradientBar, Q, weight, a, b);
        },
        worthWaking(s, n * cost));
}

// For each group g of groups[0 .. count - 1], the j for i = v.up of g
// (LIBSVM's WSS 3): the sample of I_low with -y G below -y_i G_i of the
// largest gain, into s.groupPartners[g]. One job for all of them: each
// piece computes its group's column of i there when it is not cached and
// scans for the partner. Requires count columns to fit in the cache at
// once. Returns false, outOfMemory set, when a column cannot be had.
bool findPartners(FastSolver& s, const GroupViolation* violations, const int32_t* groups, int32_t count) {
    bool computes = false;
    for (int32_t g = 0; g < count; ++g) {
        const int32_t group = groups[g];
        const bool wholeActive = s.groupActive[group] == 0 && s.groupActive[group + 1] == s.activeCount;
        const Coverage coverage = wholeActive ? activeCoverage(s) : Coverage::activeOfGroup;
        ColumnRequest request;
        s.searchColumn[group] = columnOrRequest(s, violations[group].up, coverage, group, request);
        if (s.searchColumn[group] == nullptr) return false;
        s.searchComputes[group] = request.count > 0;
        computes = computes || request.count > 0;
        s.groupPartners[group] = PartnerChoice{infinity, -1, 0.0};
    }
    const PieceCut cut = cutPieces(s, groups, count, (computes ? columnCost(s, 1) : 0) + scanCost);
    forEachPiece(s, cut, [&](int64_t q, const StepPiece& piece) {
        const GroupViolation& v = violations[piece.group];
        double* Qi = s.searchColumn[piece.group];
        if (s.searchComputes[piece.group]) {
            ColumnRequest request;
            request.count = 1;
            request.sample[0] = v.up;
            request.column[0] = Qi;
            computeColumnRange(s.columns, request, s.active, piece.from, piece.to);
        }
        s.partnerPieces[q] = scanPartner(s, v, Qi, piece.from, piece.to);
    });
    for (int64_t q = 0; q < cut.count; ++q) {
        PartnerChoice& best = s.groupPartners[s.pieces[q].group];
        if (s.partnerPieces[q].gain < best.gain) best = s.partnerPieces[q];
    }
    return true;
}

// The update job: the missing columns of request, G_k += Qi[k] di + Qj[k]
// dj and the next selection's scan, piece by piece over every group.
void updateAndScan(FastSolver& s, const ColumnRequest& request, const double* Qi, double di, const double* Qj,
                   double dj) {
    const int64_t cost = columnCost(s, request.count) + gradientCost + scanCost;
    const PieceCut cut = cutPieces(s, s.everyGroup, s.groupCount, cost);
    forEachPiece(s, cut, [&](int64_t q, const StepPiece& piece) {
        if (request.count > 0) computeColumnRange(s.columns, request, s.active, piece.from, piece.to);
        s.violationPieces[q] = updateAndScanRange(s, Qi, di, Qj, dj, piece.from, piece.to);
    });
    gatherViolations(s, cut.count);
}

}  // namespace

bool obtainSolver(const SampleSet& set, const KernelSetup& kernels, double C, const FastOptions& options,
                  const Allocator& allocator, const Allocator& columnMemory, double* alpha, FastSolver& solver) {
    solver = FastSolver{};
    solver.set = &set;
    solver.C = C;
    solver.options = options;
    solver.alpha = alpha;
    const std::size_t n = set.sampleCount;
    int32_t groups = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (k == 0 || set.taskIds[k] != set.taskIds[k - 1]) ++groups;
    }
    solver.groupCount = groups;
    const auto g = static_cast<std::size_t>(groups) + 1;
    solver.pieceCapacity = static_cast<int64_t>(n) / minimumStepGrain + groups;
    const auto pieces = static_cast<std::size_t>(solver.pieceCapacity);
    const auto groupSlots = static_cast<std::size_t>(groups);
    const bool ok = obtain(allocator, n, solver.gradient) &&
                    (!options.shrinking || obtain(allocator, n, solver.gradientBar)) &&
                    obtain(allocator, n, solver.diagonal) && obtain(allocator, n, solver.box) &&
                    obtain(allocator, static_cast<std::size_t>(maxColumnsAtOnce) * n, solver.rebuild) &&
                    obtain(allocator, n, solver.sides) &&
                    obtain(allocator, n, solver.active) && obtain(allocator, n, solver.everySample) &&
                    obtain(allocator, n, solver.spare) && obtain(allocator, n, solver.freeSamples) &&
                    obtain(allocator, g, solver.groupStart) && obtain(allocator, g, solver.groupActive) &&
                    obtain(allocator, pieces, solver.pieces) && obtain(allocator, pieces, solver.violationPieces) &&
                    obtain(allocator, pieces, solver.partnerPieces) &&
                    obtain(allocator, groupSlots, solver.violations) &&
                    obtain(allocator, groupSlots, solver.everyGroup) &&
                    obtain(allocator, groupSlots, solver.searched) &&
                    obtain(allocator, groupSlots, solver.searchColumn) &&
                    obtain(allocator, groupSlots, solver.searchComputes) &&
                    obtain(allocator, groupSlots, solver.groupPartners) &&
                    obtain(allocator, 4 * static_cast<std::size_t>(maxColumnsAtOnce) * n, solver.columns.scratch) &&
                    obtainColumnCache(allocator, columnMemory, n, columnSlots(options.cacheMB, n), solver.cache);
    if (!ok) {
        releaseSolver(allocator, solver);
        return false;
    }
    solver.columns.set = &set;
    solver.columns.kernels = kernels;
    solver.columns.plan = planKernels(kernels);
    solver.columns.invMu = 1.0 / kernels.mu;
    int32_t group = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const auto index = static_cast<int32_t>(k);
        if (k == 0 || set.taskIds[k] != set.taskIds[k - 1]) solver.groupStart[group++] = index;
        alpha[k] = 0.0;
        solver.gradient[k] = -1.0;
        solver.active[k] = solver.everySample[k] = index;
        solver.diagonal[k] = diagonalEntry(solver.columns, index);
        // C itself where no weight is given: C * 1 would be the same bits.
        solver.box[k] = options.weights != nullptr ? C * options.weights[k] : C;
        updateSides(solver, index);
    }
    solver.groupStart[groups] = static_cast<int32_t>(n);
    for (int32_t k = 0; k < groups; ++k) solver.everyGroup[k] = k;
    std::copy(solver.groupStart, solver.groupStart + g, solver.groupActive);
    solver.activeCount = static_cast<int32_t>(n);
    return true;
}

void releaseSolver(const Allocator& allocator, FastSolver& solver) {
    releaseColumnCache(allocator, solver.cache);
    giveBack(allocator, solver.columns.scratch);
    giveBack(allocator, solver.groupPartners);
    giveBack(allocator, solver.searchComputes);
    giveBack(allocator, solver.searchColumn);
    giveBack(allocator, solver.searched);
    giveBack(allocator, solver.everyGroup);
    giveBack(allocator, solver.violations);
    giveBack(allocator, solver.partnerPieces);
    giveBack(allocator, solver.violationPieces);
    giveBack(allocator, solver.pieces);
    giveBack(allocator, solver.groupActive);
    giveBack(allocator, solver.groupStart);
    giveBack(allocator, solver.freeSamples);
    giveBack(allocator, solver.spare);
    giveBack(allocator, solver.everySample);
    giveBack(allocator, solver.active);
    giveBack(allocator, solver.sides);
    giveBack(allocator, solver.rebuild);
    giveBack(allocator, solver.box);
    giveBack(allocator, solver.diagonal);
    giveBack(allocator, solver.gradientBar);
    giveBack(allocator, solver.gradient);
}

GroupViolation groupViolation(const FastSolver& s, int32_t group) {
    return scanViolation(s, s.groupActive[group], s.groupActive[group + 1]);
}

WorkingSet selectWorkingSet(FastSolver& s) {
    WorkingSet set;
    const GroupViolation* violations = currentViolations(s);
    int32_t searchedCount = 0;
    for (int32_t group = 0; group < s.groupCount; ++group) {
        const GroupViolation& v = violations[group];
        if (v.within(s.options.tolerance)) continue;
        set.violated = true;
        if (v.up >= 0) s.searched[searchedCount++] = group;
    }
    // As many groups at once as their columns fit in the cache beside the
    // pair's two.
    const int32_t atOnce = std::max(1, s.cache.slotCount - 2);
    for (int32_t g = 0; g < searchedCount; g += atOnce) {
        if (!findPartners(s, violations, s.searched + g, std::min(atOnce, searchedCount - g))) return WorkingSet{};
    }
    double bestGain = infinity;
    for (int32_t g = 0; g < searchedCount; ++g) {
        const int32_t group = s.searched[g];
        const PartnerChoice& partner = s.groupPartners[group];
        if (partner.j >= 0 && partner.gain < bestGain) {
            bestGain = partner.gain;
            set.i = violations[group].up;
            set.j = partner.j;
            set.entry = partner.entry;
        }
    }
    return set;
}

void updatePair(FastSolver& s, const WorkingSet& pair) {
    const int32_t i = pair.i, j = pair.j;
    const Coverage coverage = activeCoverage(s);
    ColumnRequest request;
    const double* Qi = columnOrRequest(s, i, coverage, -1, request);
    const double* Qj = Qi == nullptr ? nullptr : columnOrRequest(s, j, coverage, -1, request);
    if (Qj == nullptr) return;
    const double Ci = s.box[i], Cj = s.box[j];
    double* alpha = s.alpha;
    const double oldI = alpha[i], oldJ = alpha[j];
    const bool upperI = atUpper(oldI, Ci), upperJ = atUpper(oldJ, Cj);
    movePairInBoxes(alpha, s.gradient, i, j, s.set->labels[i] != s.set->labels[j], s.diagonal[i], s.diagonal[j],
                    pair.entry, Ci, Cj);
    updateSides(s, i);
    updateSides(s, j);
    const double di = alpha[i] - oldI, dj = alpha[j] - oldJ;
    updateAndScan(s, request, Qi, di, Qj, dj);
    if (s.options.shrinking) {
        updateGradientBar(s, i, upperI);
        updateGradientBar(s, j, upperJ);
    }
}

void shrink(FastSolver& s) {
    if (!s.unshrunk) {
        const GroupViolation* violations = currentViolations(s);
        bool nearlyDone = true;
        for (int32_t group = 0; group < s.groupCount && nearlyDone; ++group) {
            nearlyDone = violations[group].within(10.0 * s.options.tolerance);
        }
        if (nearlyDone) {
            s.unshrunk = true;
            reconstructGradient(s);
        }
    }
    const GroupViolation* violations = currentViolations(s);
    int32_t kept = 0;
    int32_t from = s.groupActive[0];
    for (int32_t group = 0; group < s.groupCount; ++group) {
        const GroupViolation& v = violations[group];
        const int32_t to = s.groupActive[group + 1];
        s.groupActive[group] = kept;
        for (int32_t p = from; p < to; ++p) {
            const int32_t k = s.active[p];
            if (!canShrink(s, k, v)) s.active[kept++] = k;
        }
        from = to;
    }
    s.groupActive[s.groupCount] = kept;
    s.activeCount = kept;
    s.violationsFresh = false;
}

void reconstructGradient(FastSolver& s) {
    const auto n = static_cast<int32_t>(s.set->sampleCount);
    if (s.activeCount == n) return;
    int32_t freeCount = 0;
    for (int32_t p = 0; p < s.activeCount; ++p) {
        const int32_t k = s.active[p];
        if (!atUpper(s.alpha[k], s.box[k]) && !atLower(s.alpha[k])) {
            s.freeSamples[freeCount++] = k;
        }
    }
    const int32_t inactiveCount = listInactive(s);
    rebuildInactive(s, s.freeSamples, freeCount, s.spare, inactiveCount);
    std::copy(s.everySample, s.everySample + n, s.active);
    std::copy(s.groupStart, s.groupStart + s.groupCount + 1, s.groupActive);
    s.activeCount = n;
    ++s.epoch;
    s.violationsFresh = false;
}

void computeBiases(const FastSolver& s, std::size_t taskCount, double* taskBias) {
    for (std::size_t t = 0; t < taskCount; ++t) taskBias[t] = 0.0;
    for (int32_t group = 0; group < s.groupCount; ++group) {
        BiasTally tally;
        for (int32_t k = s.groupStart[group]; k < s.groupStart[group + 1]; ++k) {
            tallyBias(tally, s.set->labels[k], s.gradient[k], s.alpha[k], s.box[k]);
        }
        taskBias[s.set->taskIds[s.groupStart[group]] - 1] = biasOf(tally);
    }
}

double dualObjective(const FastSolver& s) {
    double sum = 0.0;
    for (uint32_t k = 0; k < s.set->sampleCount; ++k) sum += s.alpha[k] * (1.0 - s.gradient[k]);
    return sum / 2.0;
}

double maxViolation(const FastSolver& s) {
    double largest = 0.0;
    for (int32_t group = 0; group < s.groupCount; ++group) {
        const GroupViolation v = groupViolation(s, group);
        if (v.unordered) return std::numeric_limits<double>::quiet_NaN();
        largest = std::max(largest, v.violation());
    }
    return largest;
}

}  // namespace quorvel
