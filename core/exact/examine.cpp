#include "examine.h"

#include <cmath>

#include "error_cache_pass.h"
#include "pair_step.h"
#include "solver_run.h"

namespace quorvel {

TaskBlock taskBlockOf(const SampleSet& set, int32_t k) {
    const int32_t task = set.taskIds[k];
    int32_t first = k;
    while (first > 0 && set.taskIds[first - 1] == task) --first;
    int32_t last = k;
    const int32_t n = static_cast<int32_t>(set.sampleCount);
    while (last + 1 < n && set.taskIds[last + 1] == task) ++last;
    return {first, last};
}

namespace {

bool violatesKkt(double residual, double alpha, double C) {
    return (residual < kktTolerance * -1.0 && alpha < C) || (residual > kktTolerance && alpha > 0);
}

// True when sample k satisfies the conditions for every error in the
// linear enclosure.
bool surelySatisfiesKkt(SolverRun& run, int32_t k) {
    if (!worthEnclosing(run, k)) return false;
    double lo, hi;
    if (!enclosedError(run.linear, run.training, k, lo, hi)) return false;
    return meetsConditionsThroughout(lo, hi, run.training.set.labels[k], run.training.state.alpha[k],
                                     run.training.state.C);
}

// largestErrorGap from the extremes of the block's last pass, where they
// hold and every error they cover is finite; false where the scan is
// needed.
bool gapFromExtremes(const SolverRun& run, const TaskBlock& block, double errorK, int32_t& candidate) {
    const PassExtremes& x = run.extremes;
    const PassJob::Step& step = run.pass.step;
    if (!x.valid || step.block.first != block.first || step.block.last != block.last || !std::isfinite(errorK)) {
        return false;
    }
    const SolverState& state = run.training.state;
    // The pair's errors as the step left them, for members only.
    const int32_t pair[2] = {step.p, step.q};
    double pairGap[2] = {-1.0, -1.0};
    double maximum = 0.0;
    for (int32_t s = 0; s < 2; ++s) {
        if (!isNonBound(state.alpha[pair[s]], state.C)) continue;
        const double error = state.errorCache[pair[s]];
        if (!std::isfinite(error)) return false;
        pairGap[s] = std::fabs(errorK - error);
        maximum = pairGap[s] > maximum ? pairGap[s] : maximum;
    }
    // Every piece first, without a branch on any: the lines, each last
    // written by another thread, are fetched side by side.
    bool finite = true;
    auto pieceGap = [&](const PieceExtremes& piece) {
        const double up = std::fabs(errorK - piece.most), down = std::fabs(errorK - piece.least);
        return piece.last < piece.first ? -1.0 : (up > down ? up : down);
    };
    for (int32_t k = 0; k < x.count; ++k) {
        finite = finite && (x.pieces[k].finite || x.pieces[k].last < x.pieces[k].first);
        const double gap = pieceGap(x.pieces[k]);
        maximum = gap > maximum ? gap : maximum;
    }
    if (!finite) return false;
    candidate = -1;
    if (!(maximum > 0.0)) return true;
    int32_t k = 0;
    while (k < x.count && !(pieceGap(x.pieces[k]) == maximum)) ++k;
    if (k < x.count) {
        const int32_t* list = run.bits.nonBoundList;
        const double* errors = run.bits.nonBoundErrors;
        const auto count = static_cast<int32_t>(run.bits.nonBoundCount);
        const PieceExtremes& piece = x.pieces[k];
        for (int32_t j = firstNonBoundFrom(run, piece.first); j < count && list[j] <= piece.last; ++j) {
            if (std::fabs(errorK - errors[j]) == maximum) {
                candidate = list[j];
                break;
            }
        }
        if (candidate < 0) return false;  // not where the extremes put it: the scan decides
    }
    for (int32_t s = 0; s < 2; ++s) {
        if (pairGap[s] == maximum && (candidate < 0 || pair[s] < candidate)) candidate = pair[s];
    }
    return candidate >= 0;
}

// The non-bound sample of the block whose cached error lies farthest from
// errorK (strictly; the lowest index wins ties), or -1.
int32_t largestErrorGap(const SolverRun& run, const TaskBlock& block, double errorK) {
    const SolverState& state = run.training.state;
    int32_t candidate = -1;
    if (run.haveBits && gapFromExtremes(run, block, errorK, candidate)) return candidate;
    double maximum = 0.0;
    auto consider = [&](int32_t i, double error) {
        const double diff = std::fabs(errorK - error);
        if (diff > maximum) {
            maximum = diff;
            candidate = i;
        }
    };
    if (run.haveBits) {
        const int32_t* list = run.bits.nonBoundList;
        const double* errors = run.bits.nonBoundErrors;
        const auto count = static_cast<int32_t>(run.bits.nonBoundCount);
        for (int32_t j = firstNonBoundFrom(run, block.first); j < count && list[j] <= block.last; ++j) {
            consider(list[j], errors[j]);
        }
        return candidate;
    }
    for (int32_t i = block.first; i <= block.last; ++i) {
        if (isNonBound(state.alpha[i], state.C)) consider(i, state.errorCache[i]);
    }
    return candidate;
}

// The non-bound scan: every non-bound sample of the block in ascending
// order, the host polled before each attempt. With the list of non-bound
// samples only those are visited, and the partners that surely fail are
// passed over a window at a time (firstHopefulPartner), the host polled
// once for them.
int32_t nonBoundScan(SolverRun& run, ExaminedSample& examined, const TaskBlock& block) {
    Training& training = run.training;
    const SolverState& state = training.state;
    startScan(examined, PartnerScan::nonBound, block);
    if (run.haveBits) {
        // Failed attempts change no multiplier, so the list stays the same.
        const int32_t* list = run.bits.nonBoundList;
        const int32_t end = firstNonBoundFrom(run, block.last + 1);
        for (int32_t j = firstNonBoundFrom(run, block.first); j < end; ++j) {
            if (stopRequested(training)) return 0;
            const int32_t hopeful = firstHopefulPartner(run, examined, list[j]);
            while (j < end && list[j] < hopeful) ++j;
            if (j == end) return 0;
            if (pairStepInRun(run, examined, list[j]) == 1) return 1;
        }
        return 0;
    }
    for (int32_t i = block.first; i <= block.last; ++i) {
        if (stopRequested(training)) return 0;
        if (isNonBound(state.alpha[i], state.C) && pairStepInRun(run, examined, i) == 1) return 1;
    }
    return 0;
}

}  // namespace

bool meetsConditionsThroughout(double lo, double hi, double label, double alpha, double C) {
    const double r1 = lo * label, r2 = hi * label;
    const double least = r1 < r2 ? r1 : r2, most = r1 < r2 ? r2 : r1;
    if (!std::isfinite(least) || !std::isfinite(most)) return false;
    return !(alpha < C && least < kktTolerance * -1.0) && !(alpha > 0 && most > kktTolerance);
}

int32_t examineSample(Training& training, int32_t k) {
    SolverRun run(training, false);
    return examineInRun(run, k);
}

int32_t examineInRun(SolverRun& run, int32_t k) {
    Training& training = run.training;
    const SolverState& state = training.state;
    if (satisfiedAtPass(run, k) || surelySatisfiesKkt(run, k) || surelyMeetsConditionsGaussian(run, k)) return 0;
    // From here on the examination reads the errors of k's block.
    catchUpErrors(run, k);
    // E_k once: no failed attempt changes it, so every attempt shares it.
    ExaminedSample examined(k, runError(run, k));
    const double residual = examined.error * training.set.labels[k];
    if (!violatesKkt(residual, state.alpha[k], state.C)) return 0;

    const TaskBlock block = runBlock(run, k);
    const int32_t candidate = largestErrorGap(run, block, examined.error);
    if (candidate >= 0 && pairStepInRun(run, examined, candidate) == 1) return 1;
    // A block can be long and every attempt costs a pass over the samples:
    // the host may ask to stop between attempts.
    if (nonBoundScan(run, examined, block) == 1) return 1;
    if (training.stopped) return 0;
    startScan(examined, PartnerScan::block, block);
    for (int32_t i = block.first; i <= block.last; ++i) {
        if (stopRequested(training)) return 0;
        if (pairStepInRun(run, examined, i) == 1) return 1;
    }
    return 0;
}

}  // namespace quorvel
