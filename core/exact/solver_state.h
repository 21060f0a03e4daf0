// The mutable state of one training run, and the two reads every solver
// step rests on: the decision value and the error of a training sample.
#pragma once

#include <cstddef>
#include <cstdint>

#include "allocator.h"
#include "kernels.h"
#include "samples.h"
#include "stop_check.h"
#include "thread_team.h"

namespace quorvel {

// Optimality (KKT) tolerance of the sample examination.
constexpr double kktTolerance = 0.001;
// Minimum progress and objective tie band of the pair step.
constexpr double stepEpsilon = 0.001;

struct SolverState {
    double* alpha = nullptr;       // one multiplier per sample, in [0, C]
    double* errorCache = nullptr;  // E_k, meaningful only while k is non-bound
    double* taskBias = nullptr;    // element t - 1 is the bias of task t
    std::size_t taskCount = 0;
    double C = 0.0;
};

// Everything a solver step reads or writes, for one training call.
struct Training {
    const SampleSet& set;
    const KernelSetup& kernels;
    SolverState& state;
    StopCheck stop{};
    bool stopped = false;  // set once stop.requested answered true
    // Threads trainModel may use, the calling one included (thread_team.h);
    // the results are the same bits for every count.
    int32_t threads = 1;
    int64_t pieceWork = minimumPieceWork;  // the team's least work per piece
};

// Asks the host whether to stop, until it once says yes; remembers that.
// Ensures: returns training.stopped, which never turns false again.
inline bool stopRequested(Training& training) {
    if (!training.stopped && training.stop.requested != nullptr) {
        training.stopped = training.stop.requested(training.stop.context);
    }
    return training.stopped;
}

// Non-bound: 0 < alpha < C, both strict, so NaN is bound.
inline bool isNonBound(double alpha, double C) { return 0.0 < alpha && alpha < C; }

// Obtains the task biases (all zero). Fails with noMemoryForErrorCache.
Status obtainTaskBias(const Allocator& allocator, std::size_t taskCount, SolverState& state);

// Sum over i with alpha_i > 0, ascending, of Ks(i,k) * (y_i * alpha_i) and,
// for i of k's task, Kt(i,k) * (((1/mu) * alpha_i) * y_i); then plus the
// bias of k's task. Changes nothing.
double decisionValue(const Training& training, int32_t k);

// E_k: the cached error while k is non-bound, else decisionValue(k) - y_k.
double sampleError(const Training& training, int32_t k);

}  // namespace quorvel
