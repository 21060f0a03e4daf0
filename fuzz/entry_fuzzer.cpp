// libFuzzer target: the Python binding's two entries (python/src), driven
// with the views NumPy can hand them: any shape up to a few rows and
// columns, C order, Fortran order, padded, reversed or broadcast (stride
// 0), labels and task ids mostly valid and sometimes not, any kernel
// settings, sample weights of any value. Each view covers exactly its own
// buffer, so AddressSanitizer reports any read outside it. The contract held here: a call the checks
// refuse returns their sentence and an empty model; a call they accept
// trains (or stops, or does not converge) without touching anything else,
// gives a model of the documented shapes, trains again to the same bits,
// and its model predicts the training rows with labels that are the signs
// of the decision values.
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fit_entry.h"
#include "fuzz_bytes.h"
#include "predict_entry.h"
#include "thread_count.h"

namespace {

using namespace quorvel;
using namespace quorvel::python;

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "entry contract broken: %s\n", what);
    std::abort();
}

// A matrix view of rows x cols over a buffer of exactly the elements it
// reaches, in one of NumPy's layouts.
struct MatrixBuffer {
    std::vector<double> data;
    MatrixView view;
};

MatrixBuffer takeMatrix(fuzz::Bytes& bytes, int64_t rows, int64_t cols) {
    MatrixBuffer m;
    const std::size_t layout = fuzz::takeBelow(bytes, 5);
    int64_t rowStride = cols, colStride = 1;      // C order
    if (layout == 1) rowStride = 1, colStride = rows;        // Fortran order
    if (layout == 2) rowStride = cols + 2, colStride = 1;    // padded rows
    if (layout == 3) rowStride = -cols, colStride = 1;       // rows reversed
    if (layout == 4) rowStride = 0, colStride = 1;           // one row broadcast
    const int64_t rowSpan = rows > 0 ? (rows - 1) * std::llabs(rowStride) : 0;
    const int64_t size = rows > 0 && cols > 0 ? rowSpan + (cols - 1) * colStride + 1 : 0;
    m.data.resize(static_cast<std::size_t>(size));
    for (double& x : m.data) x = fuzz::takeDouble(bytes);
    const double* first = m.data.data() + (rowStride < 0 ? rowSpan : 0);
    m.view = {size > 0 ? first : m.data.data(), rows, cols, rowStride, colStride};
    return m;
}

template <typename T>
VectorView<T> viewOf(const std::vector<T>& v) {
    return {v.data(), static_cast<int64_t>(v.size()), 1};
}

// Stops a training after a number of polls the input chooses (at most
// 20 000), so that no input trains for long.
struct PollLimit {
    int64_t left;
};
bool pollLimitReached(void* context) { return --static_cast<PollLimit*>(context)->left < 0; }

void checkModelShapes(const FitCall& call, const FittedModel& model) {
    const auto n = static_cast<std::size_t>(model.supportCount);
    require(model.supportCount <= call.X.rows, "more support vectors than samples");
    require(model.supportAlpha.size() == n && model.supportTaskIds.size() == n && model.supportLabels.size() == n,
            "support arrays of different lengths");
    require(model.supportRows.size() == n * static_cast<std::size_t>(call.X.cols), "support rows misshapen");
    require(model.taskBias.size() == static_cast<std::size_t>(call.taskCount), "one bias per task");
    for (std::size_t j = 0; j < n; ++j) {
        require(model.supportLabels[j] == -1.0 || model.supportLabels[j] == 1.0, "support label not -1/+1");
        require(model.supportTaskIds[j] >= 1 && model.supportTaskIds[j] <= call.taskCount, "support task id");
        require(j == 0 || model.supportTaskIds[j - 1] <= model.supportTaskIds[j], "support vectors out of task order");
    }
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void checkPrediction(const FitCall& call, const FittedModel& model, fuzz::Bytes& bytes) {
    PredictCall p;
    p.X = call.X;
    p.taskIds = call.taskIds;
    p.kernels = call.kernels;
    p.threads = call.threads;
    const auto count = static_cast<int64_t>(model.supportCount);
    std::vector<double> taskIds = model.supportTaskIds;
    // Sometimes a support task id the model has no bias for, or not whole.
    if (count > 0 && fuzz::takeRare(bytes, 4)) taskIds[0] = fuzz::takeDouble(bytes);
    p.model = {viewOf(model.supportAlpha), viewOf(taskIds), viewOf(model.taskBias),
               {model.supportRows.data(), count, call.X.cols, 1, count}, viewOf(model.supportLabels)};
    std::vector<double> values(static_cast<std::size_t>(call.X.rows));
    std::vector<int32_t> labels(static_cast<std::size_t>(call.X.rows));
    double errorRate = 0.0;
    const char* checked = checkPredictCall(p);
    const char* byValues = decisionValues(p, values.data());
    const char* byLabels = predictLabels(p, labels.data(), errorRate);
    require(byValues == checked && byLabels == checked, "prediction entries disagree with their checks");
    if (checked != nullptr) {
        require(taskIds != model.supportTaskIds, "the model's own outputs were refused");
        return;
    }
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (labels[i] != (values[i] > 0.0 ? 1 : -1)) {
            std::fprintf(stderr, "row %zu: label %d, decision value %.17g\n", i, labels[i], values[i]);
            require(false, "label is not the sign of the decision value");
        }
    }
}

// The call in a few lines, to turn a finding into a regression test.
void describe(const FitCall& call) {
    std::fprintf(stderr, "X %lld x %lld (strides %lld, %lld):", static_cast<long long>(call.X.rows),
                 static_cast<long long>(call.X.cols), static_cast<long long>(call.X.rowStride),
                 static_cast<long long>(call.X.colStride));
    for (int64_t r = 0; r < call.X.rows; ++r) {
        std::fprintf(stderr, "\n ");
        for (int64_t c = 0; c < call.X.cols; ++c) std::fprintf(stderr, " %.17g", call.X.at(r, c));
    }
    std::fprintf(stderr, "\nlabels:");
    for (int64_t i = 0; i < call.labels.length; ++i) std::fprintf(stderr, " %.17g", call.labels.at(i));
    std::fprintf(stderr, "\ntasks (of %lld):", static_cast<long long>(call.taskCount));
    for (int64_t i = 0; i < call.taskIds.length; ++i) std::fprintf(stderr, " %d", call.taskIds.at(i));
    const KernelSetup& k = call.kernels;
    std::fprintf(stderr, "\nkernels %d %.17g, %d %.17g, mu %.17g, C %.17g, solver %d\n", k.sharedKernel.kernelType,
                 k.sharedKernel.width, k.taskKernel.kernelType, k.taskKernel.width, k.mu, call.C,
                 static_cast<int>(call.solver));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Bytes bytes{data, size};
    const auto rows = static_cast<int64_t>(1 + fuzz::takeBelow(bytes, 12)) - (fuzz::takeRare(bytes, 16) ? 1 : 0);
    const auto cols = static_cast<int64_t>(fuzz::takeBelow(bytes, 4)) + 1 - (fuzz::takeRare(bytes, 16) ? 1 : 0);
    const MatrixBuffer X = takeMatrix(bytes, rows, cols);

    FitCall call;
    call.X = X.view;
    call.taskCount = static_cast<int64_t>(1 + fuzz::takeBelow(bytes, 3));
    if (fuzz::takeRare(bytes, 16)) call.taskCount = static_cast<int64_t>(fuzz::takeBelow(bytes, 3)) - 1;
    std::vector<double> labels;
    std::vector<int32_t> taskIds;
    const int64_t labelCount = rows - (fuzz::takeRare(bytes, 16) ? 1 : 0);
    for (int64_t i = 0; i < labelCount; ++i) {
        labels.push_back(fuzz::takeRare(bytes, 32) ? fuzz::takeDouble(bytes) : (fuzz::takeBelow(bytes, 2) ? 1.0 : -1.0));
        const auto task = static_cast<int32_t>(1 + fuzz::takeBelow(bytes, 3));
        taskIds.push_back(fuzz::takeRare(bytes, 32) ? static_cast<int32_t>(fuzz::takeByte(bytes)) - 128 : task);
    }
    call.labels = viewOf(labels);
    call.taskIds = viewOf(taskIds);
    call.kernels.sharedKernel = {static_cast<int32_t>(fuzz::takeBelow(bytes, 2)), 1.0};
    call.kernels.taskKernel = {static_cast<int32_t>(fuzz::takeBelow(bytes, 2)), 1.0};
    if (fuzz::takeRare(bytes, 16)) call.kernels.taskKernel.kernelType = static_cast<int32_t>(fuzz::takeByte(bytes));
    if (fuzz::takeRare(bytes, 2)) call.kernels.sharedKernel.width = fuzz::takeDouble(bytes);
    if (fuzz::takeRare(bytes, 2)) call.kernels.taskKernel.width = fuzz::takeDouble(bytes);
    if (fuzz::takeRare(bytes, 2)) call.kernels.mu = fuzz::takeDouble(bytes);
    if (fuzz::takeRare(bytes, 2)) call.C = fuzz::takeDouble(bytes);
    if (fuzz::takeBelow(bytes, 2) == 1) {
        call.solver = Solver::fast;
        if (fuzz::takeRare(bytes, 4)) call.tolerance = fuzz::takeDouble(bytes);
    }
    // Sample weights: mostly none; else one per row (sometimes one too
    // few), mostly positive, sometimes any double; rarely with the exact
    // solver, which refuses them.
    std::vector<double> weights;
    if ((call.solver == Solver::fast && fuzz::takeRare(bytes, 2)) || fuzz::takeRare(bytes, 64)) {
        const int64_t weightCount = rows - (fuzz::takeRare(bytes, 16) ? 1 : 0);
        for (int64_t i = 0; i < weightCount; ++i) {
            weights.push_back(fuzz::takeRare(bytes, 16) ? fuzz::takeDouble(bytes)
                                                        : 0.25 * static_cast<double>(1 + fuzz::takeBelow(bytes, 8)));
        }
        call.weights = viewOf(weights);
    }
    bool weightsRefused = false;  // a value the checks pass and the training's read refuses
    for (const double w : weights) weightsRefused = weightsRefused || !(std::isfinite(w) && w > 0.0);
    // 1 to 3 threads, sometimes the default (0) or a count the checks refuse.
    call.threads = static_cast<int32_t>(1 + fuzz::takeBelow(bytes, 3));
    if (fuzz::takeRare(bytes, 16)) call.threads = fuzz::takeBelow(bytes, 2) == 0 ? 0 : -1;
    if (fuzz::takeRare(bytes, 32)) call.threads = maxThreadCount + 1;
    const int64_t polls = 1 + static_cast<int64_t>(fuzz::takeByte(bytes)) * 80;

    if (std::getenv("QUORVEL_FUZZ_DESCRIBE") != nullptr) describe(call);
    const char* checked = checkFitCall(call);
    PollLimit limit{polls};
    FittedModel model;
    const FitResult result = fit(call, StopCheck{&pollLimitReached, &limit}, model);
    if (checked != nullptr) {
        require(result.outcome == FitOutcome::badCall && result.message == checked, "a refused call ran");
        require(model.supportCount == 0 && model.taskBias.empty(), "a refused call left a model");
        return 0;
    }
    if (weightsRefused) {
        require(result.outcome == FitOutcome::badCall && model.taskBias.empty(), "a bad weight was trained on");
        return 0;
    }
    require(result.outcome != FitOutcome::badCall, "an accepted call was refused");
    if (result.outcome != FitOutcome::trained) {
        require(result.message != nullptr && model.taskBias.empty(), "a failed training left a model");
        return 0;
    }
    checkModelShapes(call, model);
    PollLimit again{polls};
    FittedModel second;
    const FitResult repeated = fit(call, StopCheck{&pollLimitReached, &again}, second);
    require(repeated.outcome == FitOutcome::trained && sameBits(model.supportAlpha, second.supportAlpha) &&
                sameBits(model.taskBias, second.taskBias) && sameBits(model.supportRows, second.supportRows),
            "the same call trained to other bits");
    checkPrediction(call, model, bytes);
    return 0;
}
