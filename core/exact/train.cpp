#include "train.h"

#include <limits>

#include "errors_ahead.h"
#include "examine.h"
#include "solver_run.h"

namespace quorvel {

int64_t defaultPairStepLimit(uint32_t sampleCount, int32_t dimension) {
    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    // No more multipliers than samples can be free, so d beyond N counts as N.
    const int64_t wide = dimension > 0 ? dimension : 0;
    const int64_t d = wide < int64_t{sampleCount} ? wide : int64_t{sampleCount};
    const int64_t perSample = d * d > 100 ? d * d : 100;  // d below 2^31: d * d fits
    if (sampleCount != 0 && perSample > most / sampleCount) return most;
    const int64_t scaled = perSample * sampleCount;
    return scaled > 10000000 ? scaled : 10000000;
}

namespace {

// The sweeps of trainModel within a run.
TrainOutcome sweep(SolverRun& run, int64_t pairStepLimit) {
    Training& training = run.training;
    const SampleSet& set = training.set;
    const SolverState& state = training.state;
    const int32_t n = static_cast<int32_t>(set.sampleCount);
    int32_t numChanged = 0;
    int32_t examineAll = 1;
    int64_t steps = 0;  // over the whole run; a sweep that changes nothing ends it or leads to a full one
    while (numChanged > 0 || examineAll != 0) {
        numChanged = 0;
        for (int32_t k = 0; k < n; ++k) {
            if (examineAll == 0 && (state.alpha[k] == 0 || state.alpha[k] == state.C)) continue;
            if (stopRequested(training)) return TrainOutcome::stopped;
            if (examineAll != 0) computeErrorsAhead(run, k);
            const int32_t changed = examineInRun(run, k);
            if (training.stopped) return TrainOutcome::stopped;
            numChanged += changed;
            steps += changed;
            if (steps > pairStepLimit) return TrainOutcome::stepLimitReached;
        }
        if (examineAll == 1) {
            examineAll = 0;
        } else if (numChanged == 0) {
            examineAll = 1;
        }
    }
    return TrainOutcome::converged;
}

}  // namespace

TrainOutcome trainModel(Training& training, int64_t pairStepLimit) {
    SolverRun run(training, true);  // with the memo of bound errors
    ThreadTeam team(training.threads, training.pieceWork);  // its workers, if any, end with this call
    run.team = &team;
    const TrainOutcome outcome = sweep(run, pairStepLimit);
    // However the sweeps ended, every error is left as the steps made it.
    catchUpAllErrors(run);
    return outcome;
}

int32_t countSupportVectors(const SampleSet& set, const SolverState& state) {
    double count = 0.0;
    for (uint32_t k = 0; k < set.sampleCount; ++k) {
        if (state.alpha[k] > supportThreshold) count = count + 1.0;
    }
    return static_cast<int32_t>(count);
}

void extractModel(const SampleSet& set, const SolverState& state, const HostModel& out) {
    const std::size_t count = static_cast<std::size_t>(out.supportCount);
    std::size_t r = 0;
    for (uint32_t k = 0; k < set.sampleCount; ++k) {
        if (!(state.alpha[k] > supportThreshold)) continue;
        out.supportAlpha[r] = state.alpha[k];
        out.supportTaskIds[r] = static_cast<double>(set.taskIds[k]);
        for (int32_t m = 0; m < set.dimension; ++m) {
            out.supportRows[r + static_cast<std::size_t>(m) * count] = set.rows[k][m];
        }
        out.supportLabels[r] = set.labels[k];
        ++r;
    }
    for (std::size_t t = 0; t < state.taskCount; ++t) out.taskBias[t] = state.taskBias[t];
}

}  // namespace quorvel
