#include "errors_ahead.h"

#include "examine.h"
#include "solver_run.h"

namespace quorvel {

namespace {

// Samples computed ahead at most, per thread of the team: a few, since a
// successful step drops what the sweep has not reached yet.
constexpr int32_t aheadPerThread = 2;
constexpr int32_t mostAhead = 64;
// The same for Gaussian enclosures: one each. A step follows a few
// samples into a batch on average (gauss N=10000 d=10 on 7 threads: 8900
// of 13600 batches of two each were cut short, half of all enclosures
// formed were dropped), and one enclosure per thread gave 1.7 s where two
// gave 2.0 s and four 2.3 s. With the intervals carried across steps
// (gaussian_check.h), and the exact errors of those that did not settle
// their sample still formed in the batch, two per thread were still slower
// (gauss N=10000 d=10 on 15 threads: 1.41 s against 1.13 s).
constexpr int32_t enclosuresPerThread = 1;

// Whether the sweep's examination of k will read a fresh decision value
// without trying an enclosure first.
bool needsFreshValue(const SolverRun& run, int32_t k) {
    const SolverState& state = run.training.state;
    return !isNonBound(state.alpha[k], state.C) && isNoMemo(state.errorCache[k]) && !worthEnclosing(run, k);
}

// Whether the sweep's examination of k will form k's Gaussian enclosure:
// k is bound, holds no memo and no interval of the current state, nor
// one that can be carried to it.
bool needsEnclosure(SolverRun& run, int32_t k) {
    return !run.linear.usable && worthEnclosing(run, k) && !carryInterval(run, k);
}

// The team's squared distances for slots samples at a time, entries
// doubles each (scratch.h), or false when not had.
bool obtainAheadScratch(GaussianCheck& check, int32_t slots, std::size_t entries) {
    if (slots <= check.aheadSlots && entries <= check.aheadEntries) return true;
    // Room to grow, so that the contributors' count rising by a few does
    // not ask again.
    const std::size_t room = entries + entries / 4 + chunk;
    check.aheadSlots = 0;
    check.aheadEntries = 0;
    if (!check.aheadStorage.obtain(static_cast<std::size_t>(slots) * room)) return false;
    check.aheadSlots = slots;
    check.aheadEntries = room;
    return true;
}

// Samples computed ahead at most for a team of the given size.
int32_t mostFor(const ThreadTeam& team, int32_t perThread) {
    return team.size() * perThread < mostAhead ? team.size() * perThread : mostAhead;
}

// The Gaussian enclosures of k and of the next bound samples that need one
// (within k's task where the task kernel is linear, whose primal vectors
// are per task), formed on the team and kept.
void computeEnclosuresAhead(SolverRun& run, int32_t k) {
    if (!needsEnclosure(run, k) || !readyEnclosure(run, k)) return;
    GaussianCheck& check = run.gaussian;
    const SampleSet& set = run.training.set;
    const int32_t n = static_cast<int32_t>(set.sampleCount);
    const int32_t most = mostFor(*run.team, enclosuresPerThread);
    const std::size_t total = static_cast<std::size_t>(check.contributors);
    if (!obtainAheadScratch(check, most, total)) return;  // the examinations form them one by one
    const bool perTask = isLinear(run.training.kernels.taskKernel);
    int32_t ahead[mostAhead];
    TaskBlock blocks[mostAhead];
    EnclosureAhead found[mostAhead];
    int32_t count = 0;
    // Within the next most samples only: the intervals that a step finds
    // formed are carried across it, and a batch that reached past those
    // that settle their samples would run farther and farther ahead,
    // forming intervals that the steps before the sweep gets there carry
    // too far or drop (gauss widths 2:1 N=5000 d=10 T=5 on 15 threads:
    // 70 000 enclosures formed where 47 000 were with the window, and 15%
    // more time).
    const int32_t end = n - k > most ? k + most : n;
    for (int32_t j = k; j < end; ++j) {
        if (perTask && set.taskIds[j] != set.taskIds[k]) break;
        if (!needsEnclosure(run, j)) continue;
        ahead[count] = j;
        blocks[count++] = runBlock(run, j);
    }
    // The distances (d units each) and the exp enclosure (a few units each,
    // four lanes at a time). A batch worth splitting is split into single
    // enclosures, which the team's threads take as they come free: pieces
    // of several left the other threads waiting (twice the time, when the
    // batch formed the exact errors too).
    const int64_t perEnclosure = static_cast<int64_t>(total) * (set.dimension + 4);
    // A batch too small to split would be formed on the calling thread
    // alone, the samples past k for nothing when a step comes first: the
    // examinations form them one by one instead. On two cores this took
    // gauss N=5000 d=10 from 0.61-0.68 s to 0.57-0.62 s (one thread: 0.57 s)
    // and gauss N=2000 from 0.100 s to 0.095 s (one thread: 0.092 s).
    if (run.team->grainFor(perEnclosure * count) > 1) return;
    double* storage = check.aheadStorage.data();
    const std::size_t slot = check.aheadEntries;
    forEachRange(run.team, count, 1, [&](int64_t from, int64_t to) {
        for (int64_t a = from; a < to; ++a) {
            found[a] = encloseAhead(run, ahead[a], blocks[a], storage + static_cast<std::size_t>(a) * slot);
        }
    });
    for (int32_t a = 0; a < count; ++a) keepEnclosureAhead(run, ahead[a], found[a]);
}

}  // namespace

void computeErrorsAhead(SolverRun& run, int32_t k) {
    if (run.team == nullptr || run.team->size() <= 1 || !run.memo) return;
    if (run.gaussian.usable) {
        computeEnclosuresAhead(run, k);
        return;
    }
    if (!needsFreshValue(run, k)) return;
    const SampleSet& set = run.training.set;
    const int32_t n = static_cast<int32_t>(set.sampleCount);
    int32_t ahead[mostAhead];
    TaskBlock blocks[mostAhead];
    double errors[mostAhead];
    const int32_t most = mostFor(*run.team, aheadPerThread);
    int32_t count = 0;
    for (int32_t j = k; j < n && count < most; ++j) {
        if (!needsFreshValue(run, j)) continue;
        ahead[count] = j;
        blocks[count++] = runBlock(run, j);
    }
    const int64_t d = set.dimension;
    // The contributors a decision value sums over: the samples with a positive multiplier.
    const int64_t perValue = positiveCount(run) * (d + (run.plan.needDistance ? expWork : 0)) *
                             (run.plan.sameValues ? 1 : 2);
    forEachRange(run.team, count, run.team->grainFor(perValue), [&](int64_t from, int64_t to) {
        for (int64_t a = from; a < to; ++a) {
            errors[a] = blockDecisionValue(run, ahead[a], blocks[a]) - set.labels[ahead[a]];
        }
    });
    for (int32_t a = 0; a < count; ++a) rememberError(run, ahead[a], errors[a]);
}

}  // namespace quorvel
