/*
 * Turns host-form matrices into the pointer views the core works on, runs training or prediction,
 * and copies the results into vectors the caller owns. Both paths start with taskViews and
 * buildSampleSet; training then runs the solver on a SolverState and extracts a TrainedModel,
 * which predictOnTasks takes as its input. The views and the Model only borrow memory, so the
 * matrices and vectors behind them must stay alive and unresized during the calls. A status other
 * than ok from the core becomes a std::runtime_error.
 */
#include "core_fixture.h"

#include <cstring>
#include <stdexcept>

#include "convert.h"
#include "predict.h"
#include "test_allocator.h"
#include "train.h"

namespace quorvel::testing {

// Element 0 of ktype and kwidth describes the shared kernel and element 1 the task kernel, so both
// need at least two elements and mu at least one.
KernelSetup kernelsFrom(const Matrix& ktype, const Matrix& kwidth, const Matrix& mu) {
    KernelSetup k;
    k.sharedKernel = {truncateToInt32(ktype.data[0]), kwidth.data[0]};
    k.taskKernel = {truncateToInt32(ktype.data[1]), kwidth.data[1]};
    k.mu = mu.data[0];
    return k;
}

std::vector<TaskData> taskViews(const std::vector<TaskMatrices>& tasks) {
    std::vector<TaskData> views;
    for (const auto& t : tasks) {
        views.push_back({t.X.data.data(), t.y.data.data(), static_cast<int32_t>(t.X.rows),
                         static_cast<int32_t>(t.X.cols)});
    }
    return views;
}

TrainedModel extractTrainedModel(const SampleSet& set, const SolverState& state) {
    TrainedModel model;
    // The count comes first because it sizes the per-support arrays, which extractModel receives
    // as bare pointers; taskBias is sized by the number of tasks instead.
    model.supportCount = countSupportVectors(set, state);
    model.dimension = set.dimension;
    const std::size_t n = static_cast<std::size_t>(model.supportCount);
    model.supportAlpha.resize(n);
    model.supportTaskIds.resize(n);
    model.supportRows.resize(n * static_cast<std::size_t>(set.dimension));
    model.supportLabels.resize(n);
    model.taskBias.resize(state.taskCount);
    extractModel(set, state,
                 {model.supportAlpha.data(), model.supportTaskIds.data(), model.taskBias.data(),
                  model.supportRows.data(), model.supportLabels.data(), model.supportCount});
    return model;
}

TrainedModel trainOnTasks(const std::vector<TaskMatrices>& tasks, const KernelSetup& kernels, double C) {
    CountingAllocator counting;
    const Allocator allocator = counting.allocator();
    const std::vector<TaskData> views = taskViews(tasks);
    SampleSet set;
    PerSampleArrays extras;
    if (buildSampleSet(views.data(), views.size(), BuildFor::training, allocator, set, extras) != Status::ok) {
        throw std::runtime_error("out of memory");
    }
    SolverState state;
    // The state works directly on the arrays that buildSampleSet handed out through extras, so
    // these must be set before training starts.
    state.alpha = extras.alpha;
    state.errorCache = extras.errorCache;
    state.C = C;
    if (obtainTaskBias(allocator, tasks.size(), state) != Status::ok) throw std::runtime_error("out of memory");
    Training training{set, kernels, state};
    trainModel(training);

    // The returned vectors own their elements, so the result does not depend on the local
    // allocator, which ends with this function.
    return extractTrainedModel(set, state);
}

Prediction predictOnTasks(const std::vector<TaskMatrices>& test, const KernelSetup& kernels,
                          const TrainedModel& trained) {
    CountingAllocator counting;
    const Allocator allocator = counting.allocator();
    const std::vector<TaskData> views = taskViews(test);
    SampleSet set;
    PerSampleArrays extras;
    if (buildSampleSet(views.data(), views.size(), BuildFor::prediction, allocator, set, extras) != Status::ok) {
        throw std::runtime_error("out of memory");
    }
    const std::size_t n = static_cast<std::size_t>(trained.supportCount);
    std::vector<int32_t> supportTaskIds(n);
    // Sized once and never resized, so the row pointers collected in rowRefs stay valid.
    std::vector<std::vector<double>> rows(n, std::vector<double>(static_cast<std::size_t>(trained.dimension)));
    std::vector<const double*> rowRefs(n);
    for (std::size_t j = 0; j < n; ++j) {
        supportTaskIds[j] = truncateToInt32(trained.supportTaskIds[j]);
        // supportRows is stored column by column: with n = 3 and dimension 2, support vector 1
        // gathers elements 1 and 4 into one contiguous row.
        for (int32_t m = 0; m < trained.dimension; ++m) rows[j][m] = trained.supportRows[j + m * n];
        rowRefs[j] = rows[j].data();
    }
    Model model;
    model.supportAlpha = trained.supportAlpha.data();
    model.supportTaskIds = supportTaskIds.data();
    model.taskBias = trained.taskBias.data();
    model.supportRows = rowRefs.data();
    model.supportLabels = trained.supportLabels.data();
    model.supportCount = trained.supportCount;
    model.dimension = trained.dimension;

    Prediction result;
    // Must run before the labels are copied below, since it fills extras.predictedLabels.
    result.errorRate = predictLabels(set, kernels, model, extras.predictedLabels);
    result.labels.assign(extras.predictedLabels, extras.predictedLabels + set.sampleCount);
    result.taskIds.assign(set.taskIds, set.taskIds + set.sampleCount);
    return result;
}

// Stricter than numeric equality: two NaNs match only if their sign and payload bits agree too.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    // Keeps the index below within b; two empty vectors compare equal.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!sameBits(a[i], b[i])) return false;
    }
    return true;
}

}  // namespace quorvel::testing
