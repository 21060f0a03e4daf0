// What the solver's steps keep besides the SolverState while they run: how
// the two kernels relate, a memo of the errors of bound samples, bit sets
// of the samples that can contribute, the linear enclosure
// (linear_bound.h) and the Gaussian check (gaussian_check.h). Their arrays
// are sized to the problem, in scratch of the solver's own (scratch.h); the
// host's allocator is asked for nothing more.
//
// The memo. A bound sample's error is a fresh decision value, a pass over
// every sample with a positive multiplier; but it cannot change between two
// successful pair steps, while the examinations in between ask for it again
// and again (the examined sample once per partner attempt, every bound
// partner once per examination). Inside trainModel the errorCache entry of a
// bound sample, which the algorithm never reads, holds that sample's error
// once computed, and the mark noMemo until then; every successful pair step
// puts the mark back. So the memo needs no storage of its own, and every
// answer is the fresh value bit for bit. The public solver operations run
// without the memo: they leave bound entries as the literal algorithm does.
#pragma once

#include <cstdint>
#include <cstring>

#include "error_cache_pass.h"
#include "examine.h"
#include "gaussian_check.h"
#include "kernel_batch.h"
#include "linear_bound.h"
#include "scratch.h"
#include "solver_state.h"
#include "thread_team.h"

namespace quorvel {

// A signalling NaN. No arithmetic result is ever one (IEEE operations
// return quiet NaNs), so no error can be mistaken for it.
constexpr uint64_t noMemoBits = 0x7FF4000000000BADull;

inline bool isNoMemo(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits == noMemoBits;
}

inline double noMemo() {
    double v;
    std::memcpy(&v, &noMemoBits, sizeof v);
    return v;
}

// The samples with a positive multiplier (the ones a decision value sums
// over) and the non-bound ones (the ones the error-cache pass updates), one
// bit each, so that the passes over all samples visit only those. Runs
// whose scratch cannot be had scan the multipliers instead.
struct SampleBits {
    int32_t words = 0;
    uint64_t* positive = nullptr;  // words each, in storage
    uint64_t* nonBound = nullptr;
    // The members counted as the bits change: the passes size their pieces
    // by them, and a popcount of every word at every pass was 2.4% of the
    // calling thread's time with C = 10 on 15 threads.
    int64_t positiveCount = 0;
    int64_t nonBoundCount = 0;
    // The non-bound samples again, in ascending order (nonBoundCount of
    // them): the error-cache pass splits them into pieces of as many
    // samples each, and the scans of an examination read them in order.
    // Pieces of equal index stretches held unequal numbers where tasks
    // differ, and moved every boundary when the stretch was resized.
    int32_t* nonBoundList = nullptr;
    // Their cached errors in the same order, copies of the error cache's
    // entries, written by the pass and by noteMultiplier: the
    // examination's scan for the largest gap reads a few cache lines of
    // them in place of one line per sample, each last written by the
    // thread that updated it.
    double* nonBoundErrors = nullptr;
    Scratch<uint64_t> storage;
    Scratch<int32_t> listStorage;
    Scratch<double> errorStorage;
};

struct SolverRun {
    // Starts a run over the training's current state. With memo, marks
    // every bound entry of the error cache as holding no memo.
    SolverRun(Training& training, bool memo);

    Training& training;
    ThreadTeam* team = nullptr;  // trainModel's; null runs everything on the calling thread
    KernelPlan plan;
    double inverseMu = 0;
    double twoOverMu = 0;
    bool memo = false;
    // With every feature finite the squared distance of a row to itself is
    // +0.0, so its Gaussian kernels are these two constants.
    bool rowsFinite = false;
    double sharedSelfGaussian = 0;
    double taskSelfGaussian = 0;
    // The samples whose memo was written since the last successful step,
    // as long as they fit; beyond that every bound entry is re-marked.
    static constexpr int32_t memoListSize = 512;
    int32_t memoCount = 0;
    int32_t memoList[memoListSize];
    // The task block asked for last.
    int32_t blockTask = 0;
    TaskBlock block{0, -1};
    bool haveBits = false;  // kept in runs with the memo whose scratch was had
    SampleBits bits;
    // The steps whose change to the errors outside their block is still to
    // be made (error_cache_pass.h); only in runs with the bit sets.
    DeferredSteps deferred;
    PassExtremes extremes;  // likewise
    PassJob pass;
    LinearBound linear;     // used in runs with the memo only
    GaussianCheck gaussian;  // likewise
};

// decisionValue and sampleError, bit for bit, with the memo when on.
double runDecisionValue(SolverRun& run, int32_t k);
double runError(SolverRun& run, int32_t k);

// runDecisionValue(run, k), given k's task block: the same operations, and
// nothing of the run written, so that the team may compute several at once.
double blockDecisionValue(const SolverRun& run, int32_t k, const TaskBlock& block);

// Keeps k's fresh error in its memo (runs with the memo only).
void rememberError(SolverRun& run, int32_t k, double error);

// The running sum of the decision value's terms over the contributors
// indices[0 .. count - 1] (ascending), where one Gaussian kernel serves both
// terms and contributors from .. to - 1 belong to the sample's task, given
// their squared distances to the sample, which it overwrites. Adds to sum.
double gaussianTermsSum(const SolverRun& run, const int32_t* indices, int32_t count, int32_t from, int32_t to,
                        double* distance, double sum);

// The running sum of the decision value's terms over the contributors
// indices[0 .. count - 1] (ascending), contributors from .. to - 1 of the
// sample's task, from the shared kernel values shared[0 .. count - 1] and
// the task kernel values own[from .. to - 1]. Adds to sum.
double addDecisionTerms(const SolverRun& run, const int32_t* indices, int32_t count, int32_t from, int32_t to,
                        const double* shared, const double* own, double sum);

// After a successful pair step, before alpha is written: no bound entry
// holds a memo any more.
void forgetBoundErrors(SolverRun& run);

// Whether the bound sample k's error may be read through an enclosure
// first: the run has one, k is not non-bound, and no memo already holds it.
bool worthEnclosing(const SolverRun& run, int32_t k);

// Records a multiplier the run is about to write, and, where k is non-bound
// with it, k's error-cache entry as written by then.
void noteMultiplier(SolverRun& run, int32_t k, double alpha);

// The first position of run.bits.nonBoundList whose sample is at least
// first, for runs with the bit sets.
int32_t firstNonBoundFrom(const SolverRun& run, int32_t first);

// Up to max members of a bit set (SampleBits) from index from on, below
// end, in ascending order into out; from moves past the last one visited.
int32_t nextMembers(const uint64_t* set, int32_t& from, int32_t end, int32_t* out, int32_t max);

// How many members the run's bit sets have; in runs without them, every
// sample, the most they could have.
int64_t positiveCount(const SolverRun& run);
int64_t nonBoundCount(const SolverRun& run);

// The task block of sample k (taskBlockOf), remembered for the next call.
TaskBlock runBlock(SolverRun& run, int32_t k);

// The positions from .. to - 1 of an ascending index list whose samples lie
// in the block, that is belong to the block's task.
void blockRun(const int32_t* indices, int32_t count, const TaskBlock& block, int32_t& from, int32_t& to);

// Samples at a time whose kernel values are computed side by side.
constexpr int32_t chunk = 128;

}  // namespace quorvel
