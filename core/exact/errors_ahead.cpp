#include "errors_ahead.h"

#include "examine.h"
#include "solver_run.h"

namespace quorvel {

namespace {

// Samples computed ahead at most, per thread of the team: a few, since a
// successful step drops what the sweep has not reached yet.
constexpr int32_t aheadPerThread = 2;
constexpr int32_t mostAhead = 64;

// Whether the sweep's examination of k will read a fresh decision value
// without trying an enclosure first.
bool needsFreshValue(const SolverRun& run, int32_t k) {
    const SolverState& state = run.training.state;
    return !isNonBound(state.alpha[k], state.C) && isNoMemo(state.errorCache[k]) && !worthEnclosing(run, k);
}

}  // namespace

void computeErrorsAhead(SolverRun& run, int32_t k) {
    if (run.team == nullptr || run.team->size() <= 1 || !run.memo || !needsFreshValue(run, k)) return;
    const SampleSet& set = run.training.set;
    const int32_t n = static_cast<int32_t>(set.sampleCount);
    int32_t ahead[mostAhead];
    TaskBlock blocks[mostAhead];
    double errors[mostAhead];
    const int32_t most = run.team->size() * aheadPerThread < mostAhead ? run.team->size() * aheadPerThread : mostAhead;
    int32_t count = 0;
    for (int32_t j = k; j < n && count < most; ++j) {
        if (!needsFreshValue(run, j)) continue;
        ahead[count] = j;
        blocks[count++] = runBlock(run, j);
    }
    const int64_t d = set.dimension;
    // The contributors a decision value sums over: the samples with a positive multiplier.
    const int64_t perValue = memberCount(run, run.bits.positive) * (d + (run.plan.needDistance ? expWork : 0)) *
                             (run.plan.sameValues ? 1 : 2);
    forEachRange(run.team, count, run.team->grainFor(perValue), [&](int64_t from, int64_t to) {
        for (int64_t a = from; a < to; ++a) {
            errors[a] = blockDecisionValue(run, ahead[a], blocks[a]) - set.labels[ahead[a]];
        }
    });
    for (int32_t a = 0; a < count; ++a) rememberError(run, ahead[a], errors[a]);
}

}  // namespace quorvel
