// With a Gaussian kernel in either term, the optimality test of an
// examined bound sample through an enclosure of its error first.
//
// A full sweep examines every bound sample, and each needs a fresh
// decision value: one exp per sample with a positive multiplier (and one
// more per sample of its own task when the two kernels differ), which is
// most of a Gaussian training's time. Most of them meet the conditions by
// far. Here the squared distances to the contributors that a Gaussian
// kernel needs are computed once and kept (the task kernel's only within
// the sample's task; two Gaussian widths share one distance). The same sum
// formed with approxExps (exp_enclosure.h) in place of exp, in any order,
// and a linear kernel's terms formed as v . x from primal vectors (as in
// linear_bound.h, formed once per state), lie within a known distance of
// the exact one (the Gaussian kernel values' difference, at most
// expEnclosureError times the approximate value plus a floor, times each
// coefficient, and all the roundings, a few units in the last place times
// the sum of the terms' sizes). If the conditions hold for every error in that interval,
// the examination changes nothing and ends there. Otherwise the exact
// error is summed from the kept sums, bit for bit as runError would, and
// left in the memo for the examination to read.
//
// A successful step changes two multipliers and a bias, so an interval
// formed before it is carried across it for the price of two kernel
// values (carryInterval): shifted by the exact change of those terms and
// widened by the roundings of the sums before and after. Bound samples
// far from the conditions' edges are then settled again and again without
// a pass over the contributors, in a sweep as the steps go by and as
// partners between sweeps.
//
// It serves runs with the memo with at least one Gaussian kernel, each
// Gaussian kernel giving 1 for a row with itself, with every feature, 1/mu,
// C and the labels finite, whose scratch (scratch.h, sized to the samples)
// could be had; everything else takes runError.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scratch.h"

namespace quorvel {

struct SolverRun;
struct TaskBlock;

// A successful pair step as the intervals see it: the two multipliers
// written and the bias of their task.
struct LoggedStep {
    int64_t into = -1;  // the epoch it led to
    int32_t p = 0, q = 0;
    double oldP = 0, newP = 0, oldQ = 0, newQ = 0;
    int32_t task = 0;  // the pair's task, from 1
    double oldBias = 0, newBias = 0;
};

struct GaussianCheck {
    bool usable = false;
    double spreadFactor = 0;  // the half-width per unit of the terms' total size
    double spreadFloor = 0;   // and what the kernel values' floor adds
    // How many contributors indices holds, or one of these two.
    static constexpr int32_t unknown = -1;
    static constexpr int32_t tooMany = -2;
    int32_t contributors = unknown;
    bool listStale = false;  // a multiplier joined or left the contributors since

    int32_t capacity = 0;         // entries of each array below
    int32_t* indices = nullptr;   // the contributors, ascending
    double* distance = nullptr;   // their squared distances, where a kernel is Gaussian
    double* dot = nullptr;        // their dot products, where a kernel is linear
    // The contributors' two coefficients, y alpha and ((1/mu) alpha) y, as
    // of the state the epoch names (-1: none).
    double* sharedWeight = nullptr;
    double* ownWeight = nullptr;
    int64_t weightsEpoch = -1;
    // The samples whose multipliers were written since the weights were
    // formed, as long as they fit (a step writes two).
    static constexpr int32_t mostChanged = 4;
    int32_t changedCount = 0;
    int32_t changed[mostChanged];
    // The successful steps so far: the state's name. Every interval given is
    // kept with the epoch it holds for (one per sample), since a bound
    // sample is tried as a partner again and again between two steps.
    int64_t epoch = 0;
    double* intervalLo = nullptr;
    double* intervalHi = nullptr;
    int64_t* intervalEpoch = nullptr;
    // Above the sum of the sizes of the error's terms, bias and label, for
    // each interval: the roundings of the exact sum are at most
    // carryFactor times it.
    double* intervalSize = nullptr;
    double carryFactor = 0;
    // The last few successful steps, the one into epoch e at e %
    // loggedSteps: an interval of an earlier state is carried across them
    // (carryInterval) rather than formed again. Eight: carried across up to
    // 32 steps, gauss N=5000 d=10 T=5 with uneven tasks took 0.30-0.33 s
    // where up to 8 took 0.29-0.30 s.
    static constexpr int32_t loggedSteps = 8;
    LoggedStep steps[loggedSteps];
    // A linear kernel's primal vectors v and V (d doubles each) over the
    // contributors of the task named (0: all, for the shared kernel), as
    // of the epoch named.
    double* primal = nullptr;
    int64_t primalEpoch = -1;
    int32_t primalTask = 0;
    // The sample whose sums the arrays hold (-1: none), and its task's
    // contributors from .. to - 1.
    int32_t keptFor = -1;
    int32_t keptFrom = 0;
    int32_t keptTo = 0;
    Scratch<int32_t> indexStorage;
    Scratch<double> sumStorage;  // the sums, the weights, the intervals
    Scratch<int64_t> epochStorage;
    // The team's sums when enclosures are computed ahead (errors_ahead.h):
    // aheadSlots samples at a time, aheadEntries doubles each.
    Scratch<double> aheadStorage;
    int32_t aheadSlots = 0;
    std::size_t aheadEntries = 0;
    // The kernel values of one sample's contributors when its exact error
    // is split over the team (exactErrorOnTeam): capacity doubles each.
    Scratch<double> valueStorage;
    double* teamShared = nullptr;
    double* teamOwn = nullptr;
};

// Decides whether the check can serve the run (see above) and obtains its
// scratch.
void prepareGaussianCheck(GaussianCheck& check, const SolverRun& run);

// An interval [lo, hi] that surely holds the bound sample k's error, when
// the check applies and k holds no memo (false otherwise); the sums it was
// formed from are kept for rememberEnclosedError.
bool enclosedErrorGaussian(SolverRun& run, int32_t k, double& lo, double& hi);

// Right after enclosedErrorGaussian(k) gave an interval: k's exact error
// from the kept sums, into its memo, bit for bit as runError computes it;
// nothing when the interval was a kept one (runError computes the error).
void rememberEnclosedError(SolverRun& run, int32_t k);

// Forms on the calling thread what the enclosure of the bound sample k
// needs (its contributors, their weights, the primal vectors of a linear
// kernel for k's task); false when the check does not serve k.
bool readyEnclosure(SolverRun& run, int32_t k);

// What encloseAhead found for one sample.
struct EnclosureAhead {
    bool enclosed = false;  // false: no interval (near the double range)
    double lo = 0, hi = 0;  // the interval enclosedErrorGaussian gives
    double size = 0;        // kept as its intervalSize
    bool sure = false;      // the conditions hold for every error in it
};

// The bound sample k's interval by the operations of
// enclosedErrorGaussian, bit for bit, with the squared distances formed in
// distance (contributors entries). Writes nothing of the run, so that the
// team may form several at once.
// Requires: readyEnclosure(run, j) true since the last change of state, for
// a sample j of k's task where the task kernel is linear; block is k's
// task block.
EnclosureAhead encloseAhead(const SolverRun& run, int32_t k, const TaskBlock& block, double* distance);

// Keeps the interval encloseAhead found for k. Where it does not settle
// k, the examination reads k's exact error, split over the team (below).
void keepEnclosureAhead(SolverRun& run, int32_t k, const EnclosureAhead& ahead);

// The bound sample k's error bit for bit as runError computes it, with the
// kernel values of its contributors formed on the team in pieces and the
// sum formed from them in ascending order on the calling thread; false
// (nothing computed) without a team of several threads, where the check
// does not serve k or where the work is not worth a dispatch.
bool exactErrorOnTeam(SolverRun& run, int32_t k, double& error);

// Records that sample k's multiplier is about to be written, so that only
// the weights that change are formed again.
inline void noteChangedMultiplier(GaussianCheck& check, int32_t k) {
    if (check.changedCount < GaussianCheck::mostChanged) check.changed[check.changedCount] = k;
    if (check.changedCount <= GaussianCheck::mostChanged) ++check.changedCount;
}

// Before a successful pair step's forgetIntervals: keeps the step (its
// into set here) for carrying intervals across it.
inline void logStep(GaussianCheck& check, LoggedStep step) {
    step.into = check.epoch + 1;
    check.steps[step.into % GaussianCheck::loggedSteps] = step;
}

// After a successful pair step: no interval or weight holds any more.
inline void forgetIntervals(GaussianCheck& check) { ++check.epoch; }

// Carries the bound sample k's interval, formed under an earlier state a
// few logged steps ago, to the current one: shifted by the exact change of
// the terms those steps wrote (two kernel values per step) and widened by
// the roundings of both exact sums, it holds k's current error. True when
// k then holds an interval of the current state, false when it has none,
// too old or not finite.
bool carryInterval(SolverRun& run, int32_t k);

// True when the bound sample k, which holds no memo, surely meets the
// optimality conditions; false when that is not sure (the exact error is
// then in k's memo) or the check does not apply (nothing is changed).
bool surelyMeetsConditionsGaussian(SolverRun& run, int32_t k);

}  // namespace quorvel
