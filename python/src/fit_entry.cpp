/*
 * Checks a training call, trains on a private copy of its labels and task ids, and hands the
 * result over as vectors. fit runs the stages in order: check and copy, group the rows by task,
 * build the sample set, obtain the biases, run one of the two solvers on the shared SolverState,
 * and extract the model. Both solvers' outcomes are mapped to the same FitResult, so extraction
 * doesn't depend on which one ran. The working arrays last no longer than fit's locals, so the
 * model is copied out before they go.
 */
#include "fit_entry.h"

#include <limits>

#include "grouped_samples.h"
#include "sample_weights.h"
#include "width_message.h"
#include "thread_count.h"
#include "train.h"
#include "fast_train.h"

namespace quorvel::python {

namespace {

constexpr int64_t int32Max = std::numeric_limits<int32_t>::max();

bool kernelTypeKnown(int32_t type) { return type == 0 || type == 1; }

// The task biases of one training, given back on every path.
struct TaskBias {
    // References, not copies: the guard is made before obtainTaskBias stores the pointer, and the
    // destructor must see the stored one.
    SolverState& state;
    const Allocator& allocator;
    ~TaskBias() { giveBack(allocator, state.taskBias); }
};

// Writes the trained model as quorvel_mex writes its six outputs.
void extract(const SampleSet& set, const SolverState& state, FittedModel& model) {
    const int32_t count = countSupportVectors(set, state);
    const auto n = static_cast<std::size_t>(count);
    model.supportAlpha.resize(n);
    model.supportTaskIds.resize(n);
    model.taskBias.resize(state.taskCount);
    // Multiplied as size_t: 100000 support vectors of 30000 features are 3000000000 values, beyond
    // int32.
    model.supportRows.resize(n * static_cast<std::size_t>(set.dimension));
    model.supportLabels.resize(n);
    model.supportCount = count;
    model.dimension = set.dimension;
    extractModel(set, state,
                 {model.supportAlpha.data(), model.supportTaskIds.data(), model.taskBias.data(),
                  model.supportRows.data(), model.supportLabels.data(), count});
}

FitResult runExact(const FitCall& call, const SampleSet& set, SolverState& state, const StopCheck& stop) {
    Training training{set, call.kernels, state, stop};
    // Zero is resolved here for the exact solver; runFast passes it on as it is.
    training.threads = call.threads > 0 ? call.threads : defaultThreadCount();
    switch (trainModel(training)) {
        case TrainOutcome::converged: return {FitOutcome::trained, nullptr};
        case TrainOutcome::stopped: return {FitOutcome::stopped, "Training was interrupted."};
        case TrainOutcome::stepLimitReached: break;
    }
    return {FitOutcome::notConverged, "Training did not converge."};
}

FitResult runFast(const FitCall& call, const SampleSet& set, SolverState& state, const StopCheck& stop,
                  const double* weights, FastInfo& info) {
    FastOptions options;
    options.tolerance = call.tolerance;
    options.threads = call.threads;
    options.weights = weights;
    // Alpha and the biases go in as separate pointers from the state, so extract finds the result
    // where the exact solver's would be; the error cache isn't passed.
    switch (trainFast(set, state.taskCount, call.kernels, call.C, options, stop, state.alpha, state.taskBias, info)) {
        case FastOutcome::converged: return {FitOutcome::trained, nullptr};
        case FastOutcome::stopped: return {FitOutcome::stopped, "Training was interrupted."};
        case FastOutcome::noMemory: return {FitOutcome::noMemory, "Not enough memory."};
        case FastOutcome::iterationLimitReached: break;
    }
    return {FitOutcome::notConverged, "Training did not converge."};
}

}  // namespace

const char* readFitCall(const FitCall& call, FitColumns& columns) {
    const int64_t n = call.X.rows;
    if (n < 0 || n > int32Max || call.X.cols < 0 || call.X.cols > int32Max) {
        return "X must have at most 2147483647 rows and columns.";
    }
    // The lengths are settled before the loop below, which indexes both views up to n - 1.
    if (call.labels.length != n) return "y must hold one label per row of X.";
    if (call.taskIds.length != n) return "The task ids must be one per row of X.";
    if (call.taskCount < 1 || call.taskCount > int32Max) return "The task count must be from 1 to 2147483647.";
    columns.labels.resize(static_cast<std::size_t>(n));
    columns.taskIds.resize(static_cast<std::size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        const double label = columns.labels[static_cast<std::size_t>(i)] = call.labels.at(i);
        // A NaN differs from both values, so it is refused here too.
        if (label != -1.0 && label != 1.0) return "Labels must be -1 or +1.";
        const int32_t task = columns.taskIds[static_cast<std::size_t>(i)] = call.taskIds.at(i);
        if (task < 1 || task > call.taskCount) return "Every task id must be from 1 to the task count.";
    }
    if (!kernelTypeKnown(call.kernels.sharedKernel.kernelType) || !kernelTypeKnown(call.kernels.taskKernel.kernelType)) {
        return "Kernel types must be 0 (linear) or 1 (Gaussian).";
    }
    if (const char* message = widthMessage(call.kernels)) return message;
    if (call.threads < 0 || call.threads > maxThreadCount) return "The thread count must be from 0 (the default) to 1024.";
    // Written as a negation so that a NaN tolerance, for which the comparison is false, is
    // refused.
    if (call.solver == Solver::fast && !(call.tolerance > 0.0)) return "The tolerance must be above 0.";
    if (call.weights.length != 0 && call.weights.length != n) return "The sample weights must be one per row of X.";
    if (call.weights.length != 0 && call.solver == Solver::exact) {
        return "Sample weights need the fast solver: the exact solver keeps one C for every sample.";
    }
    return nullptr;
}


const char* checkFitCall(const FitCall& call) {
    FitColumns columns;
    return readFitCall(call, columns);
}

FitResult fit(const FitCall& call, const StopCheck& stop, FittedModel& model) {
    model = FittedModel{};
    FitColumns columns;
    if (const char* message = readFitCall(call, columns)) return {FitOutcome::badCall, message};
    GroupedSamples grouped;
    const auto taskCount = static_cast<int32_t>(call.taskCount);
    const int64_t n = call.X.rows;
    // Labels and task ids come from the checked copies; the features are still taken from the
    // caller's view.
    groupByTask(call.X, {columns.labels.data(), n, 1}, {columns.taskIds.data(), n, 1}, taskCount, grouped);
    std::vector<double> weights;  // in sample order
    if (call.weights.length > 0) {
        // Weight values are first looked at here, so a call that checkFitCall accepts can still
        // end as badCall.
        if (const char* message = gatherWeights(call.weights, grouped.order, weights)) {
            return {FitOutcome::badCall, message};
        }
    }
    BuiltSamples built;
    if (buildSamples(grouped, BuildFor::training, built) != Status::ok) {
        return {FitOutcome::noMemory, "Not enough memory."};
    }
    SolverState state;
    state.alpha = built.extras.alpha;
    state.errorCache = built.extras.errorCache;
    state.C = call.C;
    // Declared after built, so it is destroyed first, while the allocator it refers to still
    // exists, and before the request, so a failed one also passes through the destructor.
    const TaskBias bias{state, built.allocator};
    if (obtainTaskBias(built.allocator, static_cast<std::size_t>(taskCount), state) != Status::ok) {
        return {FitOutcome::noMemory, "Not enough memory."};
    }
    // Null stands for no weights; data() of an empty vector need not be null.
    const double* sampleWeights = weights.empty() ? nullptr : weights.data();
    const FitResult result = call.solver == Solver::fast
                                 ? runFast(call, built.set, state, stop, sampleWeights, model.fastInfo)
                                 : runExact(call, built.set, state, stop);
    if (result.outcome == FitOutcome::trained) extract(built.set, state, model);
    return result;
}

}  // namespace quorvel::python
