/*
 * Wraps one training or one prediction with everything it needs: it builds the sample set from the
 * tasks, runs the given function under the clock, copies the results out and gives all memory
 * back. All core arrays come from the caller's MeasuringAllocator, so its peak covers the sample
 * set as well as the solver. Any failed setup aborts the process, which inside runIsolated shows
 * up as an unfinished measurement.
 */
#include "measured_runs.h"

#include "isolated.h"
#include "samples.h"

namespace quorvel::bench {

namespace {

// The sample set of tasks (the rows are copied); a benchmark that cannot
// build it has nothing to measure.
void buildOrAbort(const std::vector<testing::TaskMatrices>& tasks, BuildFor purpose, const Allocator& allocator,
                  SampleSet& set, PerSampleArrays& extras) {
    const std::vector<TaskData> views = testing::taskViews(tasks);
    if (buildSampleSet(views.data(), views.size(), purpose, allocator, set, extras) != Status::ok) std::abort();
}

}  // namespace

Trained train(const TrainFunction& which, const std::vector<testing::TaskMatrices>& tasks, const KernelSetup& kernels,
              double C, MeasuringAllocator& memory) {
    const Allocator allocator = memory.allocator();
    SampleSet set;
    PerSampleArrays extras;
    buildOrAbort(tasks, BuildFor::training, allocator, set, extras);
    SolverState state;
    // The state borrows these arrays; extras stays the owner and they are given back once.
    state.alpha = extras.alpha;
    state.errorCache = extras.errorCache;
    state.C = C;
    if (obtainTaskBias(allocator, tasks.size(), state) != Status::ok) std::abort();
    Training training{set, kernels, state};

    Trained result;
    // Setup and extraction stay outside the clock.
    const double start = nowSeconds();
    result.outcome = which(training);
    result.seconds = nowSeconds() - start;

    // Must happen before the arrays it reads are given back.
    result.model = testing::extractTrainedModel(set, state);
    giveBack(allocator, state.taskBias);
    giveBack(allocator, extras.errorCache);
    giveBack(allocator, extras.alpha);
    releaseSampleSet(set, allocator);
    return result;
}

// Hashes bits, not values, so even 0.0 and -0.0 differ. The time is left out, since it changes
// from run to run.
uint64_t modelHash(const Trained& t) {
    BitHash h;
    const testing::TrainedModel& m = t.model;
    for (const auto* v : {&m.supportAlpha, &m.supportTaskIds, &m.taskBias, &m.supportRows, &m.supportLabels}) {
        h.add(v->data(), v->size() * sizeof(double));
    }
    h.add(&m.supportCount, sizeof m.supportCount);
    const int outcome = static_cast<int>(t.outcome);
    h.add(&outcome, sizeof outcome);
    return h.value;
}

Predicted predict(PredictFunction which, const std::vector<testing::TaskMatrices>& tasks, const KernelSetup& kernels,
                  const testing::TrainedModel& trained, MeasuringAllocator& memory) {
    const Allocator allocator = memory.allocator();
    SampleSet set;
    PerSampleArrays extras;
    buildOrAbort(tasks, BuildFor::prediction, allocator, set, extras);
    const std::size_t n = static_cast<std::size_t>(trained.supportCount);
    std::vector<int32_t> taskIds(n);
    std::vector<std::vector<double>> rows(n, std::vector<double>(static_cast<std::size_t>(trained.dimension)));
    std::vector<const double*> rowRefs(n);
    for (std::size_t j = 0; j < n; ++j) {
        taskIds[j] = static_cast<int32_t>(trained.supportTaskIds[j]);
        // supportRows is stored by column: with n = 3, feature 2 of vector 1 is at 1 + 2 * 3 = 7.
        // The copy makes each row contiguous.
        for (int32_t f = 0; f < trained.dimension; ++f) rows[j][f] = trained.supportRows[j + f * n];
        rowRefs[j] = rows[j].data();
    }
    // Holds pointers only, so the vectors above must outlive the call.
    const Model model{trained.supportAlpha.data(), taskIds.data(), trained.taskBias.data(), rowRefs.data(),
                      trained.supportLabels.data(), trained.supportCount, trained.dimension};
    Predicted result;
    const double start = nowSeconds();
    result.errorRate = which(set, kernels, model, extras.predictedLabels);
    result.seconds = nowSeconds() - start;
    BitHash h;
    h.add(extras.predictedLabels, set.sampleCount * sizeof(int32_t));
    h.add(result.errorRate);
    result.hash = h.value;
    // Copied before the label array goes back to the allocator.
    result.labels.assign(extras.predictedLabels, extras.predictedLabels + set.sampleCount);
    giveBack(allocator, extras.predictedLabels);
    releaseSampleSet(set, allocator);
    return result;
}

}  // namespace quorvel::bench
