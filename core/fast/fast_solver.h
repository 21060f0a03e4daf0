// The cached decomposition solver of the multi-task dual.
//
// The problem, in the minimisation form the solver works with:
//
//     minimise    f(a) = 1/2 a'Qa - e'a
//     subject to  0 <= a_i <= C_i for every sample i, and, for every task t,
//                 sum over the samples i of t of y_i a_i = 0,
//
// where C_i = C w_i, the box of sample i from its weight w_i (1 when no
// weights are given: then every C_i is C itself, and the solver takes the
// same steps to the same bits as with one C). A weight of 2 on a sample
// poses the problem of that sample given twice with weight 1: the two
// copies' multipliers sum to one in [0, 2C] with the same gradient.
//
// with Q(i, k) = y_i y_k (Ks(i, k) + [t_i == t_k] Kt(i, k) / mu). Its
// negative, sum(a) - 1/2 a'Qa, is the dual objective the modules report.
// The solver keeps the gradient G = Qa - e of every sample and follows
// LIBSVM's Solver (Fan, Chen and Lin, JMLR 6, 2005), one equality
// constraint per task as LIBSVM's nu-SVM keeps two:
//   - select: in every task, i maximises -y_i G_i over I_up(t) and j
//     minimises the second-order gain -(b^2)/a over the j of I_low(t) with
//     -y_j G_j < -y_i G_i (the curvature a replaced by tau where it is not
//     positive); the pair of the task with the largest gain is updated;
//   - update the pair analytically inside the box, then every active
//     gradient from the two columns Q(i, .) and Q(j, .);
//   - shrink: samples at a bound that no selection can pick leave the
//     active set, every 1000 updates; once all tasks are within ten times
//     the tolerance, and again before the end, the gradient of the inactive
//     samples is rebuilt from Gbar (the part of G from the multipliers at
//     their own bound C_i) and the free multipliers;
//   - stop when in every task the maximal violation, max over I_up of -y G
//     plus max over I_low of y G, is within the tolerance;
//   - bias of a task: the average of -y_i G_i over its free multipliers,
//     else the middle of the interval that the bound ones allow.
// Here I_up(t) = {i in t: y_i = +1, a_i < C_i or y_i = -1, a_i > 0} and
// I_low(t) = {i in t: y_i = +1, a_i > 0 or y_i = -1, a_i < C_i}. These
// follow LIBSVM's Solver with its get_C(i): a sample is at its upper bound
// when a_i >= C_i, and the pair update clips each multiplier to its own
// box.
//
// Determinism: every sum is a running sum in ascending index order and every
// choice breaks ties by the lower index, the lower task first. A pair step
// is two jobs on the thread team, each split into pieces of active
// positions that never cross a task and depend on the sizes alone: the
// partner job, for all the tasks the selection searches at once, computes
// each one's column of i where it is not cached and scans its piece for the
// partner; the update job computes the missing columns of the pair, updates
// the gradient of its piece and scans it for the next selection's maximal
// violations. Columns and gradients are per-sample work, and each piece's
// first best is combined in piece order on the calling thread, which is the
// sequential scan's choice: no bit depends on the thread count or on how
// the positions are cut. The rebuild is split the same way; the shrinking
// and the bias run on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "allocator.h"
#include "column_cache.h"
#include "fast_columns.h"
#include "fast_train.h"
#include "thread_team.h"

namespace quorvel {

// The curvature put in place of a non-positive one (LIBSVM's TAU).
constexpr double curvatureFloor = 1e-12;

struct GroupViolation;
struct PartnerChoice {
    double gain;   // -(b^2)/a of the best j so far (+Inf: none)
    int32_t j;     // -1: none
    double entry;  // Q(i, j) of that j, from i's column
};

// A piece of a job: the active positions from .. to - 1, all of one group.
struct StepPiece {
    int32_t from, to, group;
};

// Whether multiplier a of label y, in its box [0, C], may move up (I_up)
// or down (I_low): the fast solver's and each grid cell's one rule.
inline bool inUp(double y, double a, double C) { return y > 0.0 ? a < C : a > 0.0; }
inline bool inLow(double y, double a, double C) { return y > 0.0 ? a > 0.0 : a < C; }

// Bits of FastSolver::sides: the sample is in I_up, in I_low.
constexpr uint8_t inUpSide = 1;
constexpr uint8_t inLowSide = 2;

// The solver's record. Tasks with rows are its groups, in task order; the
// active list is ascending, so each group's active samples are one range of
// it.
struct FastSolver {
    const SampleSet* set = nullptr;
    double C = 0.0;
    FastOptions options;
    ColumnContext columns;
    ColumnCache cache;
    ThreadTeam* team = nullptr;   // the columns and the gradient updates split over it
    double* alpha = nullptr;      // the caller's
    double* gradient = nullptr;   // N: G
    double* gradientBar = nullptr;// N: sum over a_k = C_k of C_k Q(k, .), with shrinking only
    double* diagonal = nullptr;   // N: Q(i, i)
    double* box = nullptr;        // N: C_i = C w_i, the upper bound of a_i
    double* rebuild = nullptr;    // maxColumnsAtOnce N: columns of free samples over the inactive ones
    uint8_t* sides = nullptr;     // N: inUpSide | inLowSide, kept with alpha
    int32_t* active = nullptr;    // N: the active samples, ascending
    int32_t* everySample = nullptr; // N: 0 .. N - 1
    int32_t* spare = nullptr;     // N: the inactive samples, for the rebuild
    int32_t* freeSamples = nullptr; // N: the free samples, for the rebuild
    StepPiece* pieces = nullptr;  // pieceCapacity: the pieces of the job under way
    GroupViolation* violationPieces = nullptr;  // pieceCapacity: partial scans of the selection
    PartnerChoice* partnerPieces = nullptr;     // pieceCapacity
    int64_t pieceCapacity = 0;    // pieces of any job: N / minimumStepGrain + groups
    GroupViolation* violations = nullptr;  // groups: each group's, valid while violationsFresh
    int32_t* everyGroup = nullptr;         // groups: 0 .. groups - 1
    int32_t* searched = nullptr;           // groups: the groups whose partner the selection seeks
    double** searchColumn = nullptr;       // groups: the column of each one's i
    bool* searchComputes = nullptr;        // groups: that column is computed by the partner job
    PartnerChoice* groupPartners = nullptr;// groups: each one's best partner
    bool violationsFresh = false; // the update job scanned the gradient as it is now
    int32_t* groupStart = nullptr;  // groups + 1: first sample of each group
    int32_t* groupActive = nullptr; // groups + 1: first position in active
    int32_t groupCount = 0;
    int32_t activeCount = 0;
    int64_t epoch = 0;            // grows whenever the active set grows
    bool unshrunk = false;        // the gradient was rebuilt near the end
    bool outOfMemory = false;     // a cache column was refused; the solver must end
};

// Obtains the record's arrays for set from allocator (the cache's
// bookkeeping last; its columns from columnMemory) and initialises alpha =
// 0, G = -e, every sample active, the boxes C * options.weights[k] (C
// without weights). Returns false, holding nothing, when a request fails.
bool obtainSolver(const SampleSet& set, const KernelSetup& kernels, double C, const FastOptions& options,
                  const Allocator& allocator, const Allocator& columnMemory, double* alpha, FastSolver& solver);
void releaseSolver(const Allocator& allocator, FastSolver& solver);

// The maximal violation of one group over its active samples. A scan split
// into pieces combines their results in piece order, the first maximum
// kept, so it equals the scan in one piece.
struct GroupViolation {
    double upMax = 0.0;   // max over I_up of -y G (-Inf when empty)
    double lowMax = 0.0;  // max over I_low of y G (-Inf when empty)
    int32_t up = -1;      // the lowest sample attaining upMax
    bool unordered = false; // a NaN gradient among the candidates
    double violation() const { return upMax + lowMax; }
    bool within(double tolerance) const { return !unordered && violation() <= tolerance; }
};
GroupViolation groupViolation(const FastSolver& solver, int32_t group);

struct WorkingSet {
    int32_t i = -1, j = -1;  // both -1 when no pair was found
    bool violated = false;   // some task is not within the tolerance
    double entry = 0.0;      // Q(i, j)
};
// The pair to update: the best second-order pair over the groups that are
// not within the tolerance. No pair, and outOfMemory set, when a column
// could not be obtained.
WorkingSet selectWorkingSet(FastSolver& solver);

// Updates a_i and a_j of pair (one task, as selectWorkingSet found it) and
// the active gradients, and scans them for the next selection; with
// shrinking also Gbar where a multiplier reached or left its box. When a
// column cannot be obtained sets outOfMemory, having changed nothing or
// leaving a state the caller must abandon.
void updatePair(FastSolver& solver, const WorkingSet& pair);

// Removes from the active set the bound samples no selection can pick;
// first rebuilds the gradient once, when every group is within ten times
// the tolerance.
void shrink(FastSolver& solver);

// Rebuilds the gradient of every inactive sample and makes every sample
// active again (a new epoch). Nothing to do when all are active.
void reconstructGradient(FastSolver& solver);

// Each task's bias (taskBias[t - 1]; 0 for a task without rows), from the
// gradient of every sample. Requires every sample active.
void computeBiases(const FastSolver& solver, std::size_t taskCount, double* taskBias);

// sum(a) - 1/2 a'Qa = 1/2 sum of a_k (1 - G_k), ascending. Requires every
// sample active.
double dualObjective(const FastSolver& solver);

// The largest violation over the groups (0 when no group has one).
double maxViolation(const FastSolver& solver);

}  // namespace quorvel
