#include "error_cache_pass.h"

#include <cmath>

#include "kernel_batch.h"
#include "solver_run.h"
#include "thread_team.h"

namespace quorvel {

namespace {

// The step's change to the cached errors, as updateErrorCache makes it, for
// the non-bound samples at positions begin .. end - 1 of the run's list,
// or, without it, for those among the samples begin .. end - 1.
struct ErrorCacheUpdate {
    const PassJob::Setting& setting;
    const PassJob::Step& step;

    void operator()(int64_t begin, int64_t end) const { apply(begin, end, nullptr); }
    // With extremes, the pass over list positions begin .. end - 1 notes
    // there the extremes of the errors it leaves.
    void apply(int64_t begin, int64_t end, PieceExtremes* extremes) const;
};

void prepareSetting(const SolverRun& run, PassJob::Setting& s) {
    s.rows = run.training.set.rows;
    s.labels = run.training.set.labels;
    s.dimension = run.training.set.dimension;
    s.shared = run.training.kernels.sharedKernel;
    s.task = run.training.kernels.taskKernel;
    s.plan = run.plan;
    s.inverseMu = run.inverseMu;
    s.C = run.training.state.C;
    s.alpha = run.training.state.alpha;
    s.errors = run.training.state.errorCache;
    s.list = run.haveBits ? run.bits.nonBoundList : nullptr;
    s.copies = run.haveBits ? run.bits.nonBoundErrors : nullptr;
    s.ready = true;
}

// Widens x by the error of the non-bound sample c with label y, unless c
// is one of the pair, and lists c where the error breaks the conditions
// (for a non-bound sample both of them apply, as the examination tests).
inline void noteExtreme(PieceExtremes& x, int32_t c, double error, double y, int32_t p, int32_t q) {
    if (c == p || c == q) return;
    if (x.last < x.first) {
        x.first = c;
        x.most = error;
        x.least = error;
    }
    x.last = c;
    x.finite = x.finite && std::isfinite(error);
    x.most = error > x.most ? error : x.most;
    x.least = error < x.least ? error : x.least;
    const double residual = error * y;
    if (residual < kktTolerance * -1.0 || residual > kktTolerance) {
        if (x.violatorCount < PieceExtremes::mostViolators) x.violators[x.violatorCount] = c;
        if (x.violatorCount <= PieceExtremes::mostViolators) ++x.violatorCount;
    }
}

void ErrorCacheUpdate::apply(int64_t begin, int64_t end, PieceExtremes* extremes) const {
    const PassJob::Setting& s = setting;
    const KernelPlan plan = s.plan;
    const double inverseMu = s.inverseMu;
    const double C = s.C;
    double* errors = s.errors;
    const int32_t* list = s.list;
    const int32_t p = step.p, q = step.q;
    const double tP = step.tP, tQ = step.tQ, deltaBias = step.deltaBias;
    const TaskBlock block = step.block;
    const double* const pair[2] = {s.rows[p], s.rows[q]};
    // Kept here and written once at the end: the calling thread read the
    // line last, and a store left in flight holds nothing up.
    PieceExtremes noted{};
    int32_t scanned[chunk];
    double dotP[chunk], distanceP[chunk], dotQ[chunk], distanceQ[chunk];
    double sharedP[chunk], sharedQ[chunk], taskP[chunk], taskQ[chunk];
    const RawSums sums[2] = {{plan.needDot ? dotP : nullptr, plan.needDistance ? distanceP : nullptr},
                             {plan.needDot ? dotQ : nullptr, plan.needDistance ? distanceQ : nullptr}};
    int64_t i = begin;
    while (i < end) {
        // With the list, begin .. end are positions in it; without it,
        // sample indices to look through.
        int32_t count = 0;
        const int32_t* indices = scanned;
        double* copies = nullptr;
        if (list != nullptr) {
            indices = list + i;
            copies = s.copies + i;
            count = static_cast<int32_t>(end - i < chunk ? end - i : chunk);
            i += count;
        } else {
            for (; i < end && count < chunk; ++i) {
                const double a = s.alpha[i];
                scanned[count] = static_cast<int32_t>(i);
                count += ((0.0 < a) & (a < C)) ? 1 : 0;  // isNonBound, without a branch
            }
        }
        rawSumsOfRows(FixedRow::first, pair, 2, s.rows, indices, count, s.dimension, sums);
        int32_t from, to;
        blockRun(indices, count, block, from, to);
        const double* ksP = kernelValues(s.shared, dotP, distanceP, 0, count, sharedP);
        const double* ksQ = kernelValues(s.shared, dotQ, distanceQ, 0, count, sharedQ);
        const double* ktP = plan.sameValues ? ksP : kernelValues(s.task, dotP, distanceP, from, to, taskP);
        const double* ktQ = plan.sameValues ? ksQ : kernelValues(s.task, dotQ, distanceQ, from, to, taskQ);
        for (int32_t j = 0; j < from; ++j) {
            const int32_t c = indices[j];
            errors[c] = ksP[j] * tP + errors[c] + ksQ[j] * tQ;
        }
        for (int32_t j = from; j < to; ++j) {
            const int32_t c = indices[j];
            const double shared = ksP[j] * tP + errors[c] + ksQ[j] * tQ;
            errors[c] = shared + (ktQ[j] * tQ + ktP[j] * tP) * inverseMu + deltaBias;
        }
        for (int32_t j = to; j < count; ++j) {
            const int32_t c = indices[j];
            errors[c] = ksP[j] * tP + errors[c] + ksQ[j] * tQ;
        }
        if (copies != nullptr) {
            for (int32_t j = 0; j < count; ++j) copies[j] = errors[indices[j]];
        }
        if (extremes != nullptr) {
            for (int32_t j = 0; j < count; ++j) noteExtreme(noted, indices[j], copies[j], s.labels[indices[j]], p, q);
        }
    }
    if (extremes != nullptr) *extremes = noted;
}

// The kept steps' changes, one step after another, to the non-bound samples
// at list positions begin .. end - 1 counted without the block's own
// (blockFrom .. blockTo - 1): the shared terms of ErrorCacheUpdate, by the
// same operations.
struct DeferredUpdate {
    const SolverRun& run;
    const DeferredSteps& steps;
    int64_t blockFrom, blockTo;

    void operator()(int64_t begin, int64_t end) const {
        const int64_t skip = blockTo - blockFrom;
        if (begin < blockFrom) apply(begin, end < blockFrom ? end : blockFrom);
        if (end > blockFrom) apply((begin > blockFrom ? begin : blockFrom) + skip, end + skip);
    }

    void apply(int64_t begin, int64_t end) const;
};

void DeferredUpdate::apply(int64_t begin, int64_t end) const {
    const SampleSet& set = run.training.set;
    const KernelSpec& shared = run.training.kernels.sharedKernel;
    const KernelPlan& plan = run.plan;
    double* errors = run.training.state.errorCache;
    double dotP[chunk], distanceP[chunk], dotQ[chunk], distanceQ[chunk];
    double sharedP[chunk], sharedQ[chunk];
    const RawSums sums[2] = {{plan.needDot ? dotP : nullptr, plan.needDistance ? distanceP : nullptr},
                             {plan.needDot ? dotQ : nullptr, plan.needDistance ? distanceQ : nullptr}};
    for (int64_t i = begin; i < end; i += chunk) {
        const int32_t* indices = run.bits.nonBoundList + i;
        const auto count = static_cast<int32_t>(end - i < chunk ? end - i : chunk);
        for (int32_t s = 0; s < steps.count; ++s) {
            const double* const pair[2] = {set.rows[steps.p[s]], set.rows[steps.q[s]]};
            rawSumsOfRows(FixedRow::first, pair, 2, set.rows, indices, count, set.dimension, sums);
            const double* ksP = kernelValues(shared, dotP, distanceP, 0, count, sharedP);
            const double* ksQ = kernelValues(shared, dotQ, distanceQ, 0, count, sharedQ);
            const double tP = steps.tP[s], tQ = steps.tQ[s];
            for (int32_t j = 0; j < count; ++j) {
                const int32_t c = indices[j];
                errors[c] = ksP[j] * tP + errors[c] + ksQ[j] * tQ;
            }
        }
        double* copies = run.bits.nonBoundErrors + i;
        for (int32_t j = 0; j < count; ++j) copies[j] = errors[indices[j]];
    }
}

// One kernel value of the given kind in the team's units.
int64_t valueWork(const SolverRun& run, const KernelSpec& kernelSpec) {
    return run.training.set.dimension + (isLinear(kernelSpec) ? 0 : expWork);
}

// The work of one non-bound sample's update in the team's units: two
// kernel values of each kind the plan computes.
int64_t updateWork(const SolverRun& run) {
    const int64_t oneValue = run.training.set.dimension + (run.plan.needDistance ? expWork : 0);
    return 2 * oneValue * (run.plan.sameValues ? 1 : 2);
}

// Samples per piece for a pass over members samples of work units each, or
// 0 where it stays on the calling thread.
//
// Split from two pieces of an eighth of the team's least work (about 2.5
// us each): the pass follows every successful step, a few hundred
// non-bound samples long in many problems, and with the errors of the sweep
// computed ahead it is most of what is left on the calling thread. On 7
// threads splitting took gauss N=5000 d=20 T=20 from 4.0 s to 2.5 s and
// gauss 2:1 N=5000 d=10 T=5 from 1.1 s to 0.75 s. From an eighth, not a
// quarter, the passes of about 460 non-bound samples of gauss N=5000 d=10
// T=1 C=10 split too: on 15 threads 10.0 to 10.4 s became 8.3 to 8.7 s.
//
// Then pieces of a quarter of the least work, or, where that leaves threads
// idle, one piece per thread down to a thirty-second of it (0.6 us): gauss
// N=5000 d=20 T=20 on 7 threads, 520 non-bound samples a pass on average,
// gave three pieces, a third of each pass on the calling thread (2.1 to
// 2.5 s; one piece per thread 1.8 s). On 15 threads a sixteenth left the
// 460 samples of gauss N=5000 d=10 T=1 C=10 in 8 pieces: a thirty-second
// took it from 5.9 s to 5.6 s (medians of four alternating runs; a
// sixty-fourth the same). With as many pieces as threads or more the
// quarter stays: on 2 threads, where one piece each made that problem 7%
// slower, the threads that finish first take the third piece.
int64_t piecesOf(const SolverRun& run, int64_t members, int64_t work) {
    if (run.team == nullptr || run.team->size() <= 1) return 0;
    const int64_t grain = run.team->grainFor(work);
    if (members < 2 * (grain / 8 + 1)) return 0;
    const int64_t quarter = grain / 4 + 1;
    const int64_t share = (members + run.team->size() - 1) / run.team->size();
    const int64_t perThread = share > grain / 32 + 1 ? share : grain / 32 + 1;
    return perThread < quarter ? perThread : quarter;
}

// fn over 0 .. extent - 1 in the pieces piecesOf gives, or at once.
template <typename Fn>
void passInPieces(SolverRun& run, int64_t extent, int64_t members, int64_t work, Fn&& fn) {
    const int64_t perPiece = piecesOf(run, members, work);
    if (perPiece == 0) {
        fn(int64_t{0}, extent);
        return;
    }
    forEachRange(run.team, extent, perPiece, fn);
}

// Samples a piece of the catch-up holds at least: kernel values come
// eight at a time.
constexpr int64_t catchUpPieceFloor = 32;

bool inBlock(const TaskBlock& block, int32_t k) { return block.first <= k && k <= block.last; }

// Room for count pieces' extremes, or null.
PieceExtremes* extremesFor(PassExtremes& extremes, int64_t count) {
    if (count > extremes.capacity) {
        const int64_t room = 2 * count;
        extremes.capacity = extremes.storage.obtain(static_cast<std::size_t>(room)) ? static_cast<int32_t>(room) : 0;
        extremes.pieces = extremes.storage.data();
    }
    return count <= extremes.capacity ? extremes.pieces : nullptr;
}

// One piece of the run's pass (context: its PassJob), its extremes noted
// where there is room for them.
void passPiece(void* context, int64_t from, int64_t to) {
    const PassJob& job = *static_cast<const PassJob*>(context);
    const PassJob::Step& step = job.step;
    const ErrorCacheUpdate update{job.setting, step};
    if (step.pieces == nullptr) {
        update(step.blockFrom + from, step.blockFrom + to);
        return;
    }
    // Each piece writes its own extremes, so that the line comes to its
    // thread as a write; a team that runs the pass at once leaves the
    // other pieces empty.
    update.apply(step.blockFrom + from, step.blockFrom + to, step.pieces + from / step.perPiece);
    for (int64_t k = from / step.perPiece + 1; k < (to + step.perPiece - 1) / step.perPiece; ++k) {
        step.pieces[k] = PieceExtremes{};
    }
}

// The step's pass over the block's list positions blockFrom .. blockTo - 1,
// side by side where the team gains; then the extremes of its pieces. On
// the calling thread alone the scan reads errors it wrote itself, and no
// extremes are kept.
void passOverBlock(SolverRun& run, int64_t blockFrom, int64_t blockTo) {
    PassExtremes& extremes = run.extremes;
    PassJob::Step& step = run.pass.step;
    const int64_t extent = blockTo - blockFrom;
    const int64_t perPiece = piecesOf(run, extent, updateWork(run));
    if (perPiece == 0) {
        const ErrorCacheUpdate update{run.pass.setting, step};
        update(blockFrom, blockTo);
        return;
    }
    const int64_t count = (extent + perPiece - 1) / perPiece;
    step.blockFrom = blockFrom;
    step.perPiece = perPiece;
    step.pieces = count < (int64_t{1} << 30) ? extremesFor(extremes, count) : nullptr;
    run.team->run(extent, perPiece, passPiece, &run.pass);
    if (step.pieces == nullptr) return;
    extremes.valid = true;
    extremes.count = static_cast<int32_t>(count);
    extremes.cursor = 0;
}

}  // namespace

bool satisfiedAtPass(SolverRun& run, int32_t k) {
    PassExtremes& x = run.extremes;
    const PassJob::Step& step = run.pass.step;
    if (!x.valid || k < step.block.first || k > step.block.last || k == step.p || k == step.q) return false;
    const SolverState& state = run.training.state;
    // Non-bound and not of the pair, k was non-bound at the pass too: one
    // of its pieces holds it. The sweep goes up the samples, so the piece
    // looked at last is where the search starts.
    if (!isNonBound(state.alpha[k], state.C)) return false;
    if (x.cursor >= x.count || x.pieces[x.cursor].first > k) x.cursor = 0;
    while (x.cursor < x.count && (x.pieces[x.cursor].last < x.pieces[x.cursor].first || x.pieces[x.cursor].last < k)) {
        ++x.cursor;
    }
    if (x.cursor == x.count) return false;
    const PieceExtremes& piece = x.pieces[x.cursor];
    if (piece.first > k || piece.violatorCount > PieceExtremes::mostViolators) return false;
    for (int32_t j = 0; j < piece.violatorCount; ++j) {
        if (piece.violators[j] == k) return false;
    }
    return true;
}

void catchUpAllErrors(SolverRun& run) {
    DeferredSteps& steps = run.deferred;
    if (steps.count == 0) return;
    run.extremes.valid = false;
    const int64_t blockFrom = firstNonBoundFrom(run, steps.block.first);
    const int64_t blockTo = firstNonBoundFrom(run, steps.block.last + 1);
    const int64_t outside = nonBoundCount(run) - (blockTo - blockFrom);
    const DeferredUpdate update{run, steps, blockFrom, blockTo};
    const int64_t work = 2 * valueWork(run, run.training.kernels.sharedKernel) * steps.count;
    const int64_t perPiece = piecesOf(run, outside, work);
    if (perPiece == 0) {
        update(0, outside);
    } else {
        // The catch-up is dozens of passes' work: four pieces per thread
        // balance it. Sized by the least work alone, its pieces held as
        // few as 4 samples, whose kernel values then came 4 at a time: on
        // 2 threads five tasks with widths 2:1 took 0.92-0.94 s, where one
        // pass per step took 0.82 s.
        const int64_t size = run.team->size();
        const int64_t fair = (outside + 4 * size - 1) / (4 * size);
        const int64_t least = fair > catchUpPieceFloor ? fair : catchUpPieceFloor;
        forEachRange(run.team, outside, perPiece > least ? perPiece : least, update);
    }
    steps.count = 0;
    steps.work = 0;
}

void catchUpErrors(SolverRun& run, int32_t k) {
    if (run.deferred.count > 0 && !inBlock(run.deferred.block, k)) catchUpAllErrors(run);
}

// The samples of the block are updated at once, side by side where the
// team gains; those outside it, where the run keeps the list of non-bound
// samples, when they are next read.
void updateErrorCache(SolverRun& run, int32_t p, int32_t q, double tP, double tQ, double deltaBias) {
    if (!run.pass.setting.ready) prepareSetting(run, run.pass.setting);
    // The step is the pass's own from here on: the last pass's extremes go.
    run.extremes.valid = false;
    PassJob::Step& step = run.pass.step;
    step.p = p;
    step.q = q;
    step.tP = tP;
    step.tQ = tQ;
    step.deltaBias = deltaBias;
    step.block = runBlock(run, p);
    if (!run.haveBits) {
        const int64_t n = run.training.set.sampleCount;
        passInPieces(run, n, n, updateWork(run), ErrorCacheUpdate{run.pass.setting, step});
        return;
    }
    DeferredSteps& steps = run.deferred;
    if (steps.count > 0 && (steps.block.first != step.block.first || steps.count == DeferredSteps::capacity ||
                            steps.work >= DeferredSteps::mostWork)) {
        catchUpAllErrors(run);
    }
    const int64_t blockFrom = firstNonBoundFrom(run, step.block.first);
    const int64_t blockTo = firstNonBoundFrom(run, step.block.last + 1);
    passOverBlock(run, blockFrom, blockTo);
    // Outside the block nothing moves until a step comes from another one.
    const int64_t outside = nonBoundCount(run) - (blockTo - blockFrom);
    if (outside == 0) return;
    const int32_t s = steps.count++;
    steps.block = step.block;
    steps.p[s] = p;
    steps.q[s] = q;
    steps.tP[s] = tP;
    steps.tQ[s] = tQ;
    steps.work += outside * 2 * valueWork(run, run.training.kernels.sharedKernel);
}

}  // namespace quorvel
