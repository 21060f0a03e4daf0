#include "predict_entry.h"

#include <cmath>
#include <limits>
#include <vector>

#include "convert.h"
#include "grouped_samples.h"
#include "width_message.h"
#include "model.h"
#include "predict.h"
#include "thread_count.h"

namespace quorvel::python {

namespace {

// Kept as int64_t so that lengths are compared before they are narrowed.
constexpr int64_t int32Max = std::numeric_limits<int32_t>::max();

// NaN fails the first comparison, as it equals nothing, and infinity fails the upper bound. With 3
// biases, 3.0 passes while 2.5, 0.0 and 4.0 don't.
bool wholeTaskId(double id, int64_t biasCount) { return id == std::floor(id) && id >= 1.0 && id <= biasCount; }

// The ids a prediction indexes with, each read once from the caller's
// arrays: what the checks pass is what the prediction uses, even when
// another thread writes into the arrays meanwhile (an id changed between
// the check and its use would index out of bounds).
struct PredictIds {
    std::vector<int32_t> supportTasks;
    std::vector<int32_t> rowTasks;
};

// The core's Model over the checked support task ids, a copy of the support
// rows (it reads row pointers), and the multipliers, labels and biases read
// in place when contiguous.
struct SupportCopy {
    std::vector<double> rows;  // supportCount x dimension, row by row
    // Points into rows, which must not be resized once these are set.
    std::vector<const double*> rowRefs;
    // Each stays empty when the caller's array can be read in place.
    std::vector<double> alpha, labels, bias;
    Model model;
};

// The result points either into the caller's array or into copy, so both must outlive its use.
// With at most one element the stride doesn't matter.
const double* contiguous(const VectorView<double>& v, std::vector<double>& copy) {
    if (v.stride == 1 || v.length <= 1) return v.data;
    copy.resize(static_cast<std::size_t>(v.length));
    for (int64_t i = 0; i < v.length; ++i) copy[static_cast<std::size_t>(i)] = v.at(i);
    return copy.data();
}

void copySupport(const ModelView& in, const PredictIds& ids, SupportCopy& out) {
    const auto count = static_cast<std::size_t>(in.supportAlpha.length);
    const auto d = static_cast<std::size_t>(in.supportRows.cols);
    out.rows.resize(count * d);
    out.rowRefs.resize(count);
    for (std::size_t j = 0; j < count; ++j) {
        for (std::size_t m = 0; m < d; ++m) {
            out.rows[j * d + m] = in.supportRows.at(static_cast<int64_t>(j), static_cast<int64_t>(m));
        }
        out.rowRefs[j] = out.rows.data() + j * d;
    }
    out.model.supportAlpha = contiguous(in.supportAlpha, out.alpha);
    out.model.supportTaskIds = ids.supportTasks.data();
    out.model.taskBias = contiguous(in.taskBias, out.bias);
    out.model.supportRows = out.rowRefs.data();
    out.model.supportLabels = contiguous(in.supportLabels, out.labels);
    out.model.supportCount = static_cast<int32_t>(count);
    out.model.dimension = static_cast<int32_t>(d);
}

const char* checkModelShape(const ModelView& model) {
    const int64_t count = model.supportAlpha.length;
    if (count > int32Max) return "The model may have at most 2147483647 support vectors.";
    if (model.supportTaskIds.length != count || model.supportLabels.length != count ||
        model.supportRows.rows != count) {
        return "The model needs one support task id, label and row per multiplier.";
    }
    if (model.supportRows.cols > int32Max) return "Support rows may have at most 2147483647 columns.";
    if (model.taskBias.length > int32Max) return "The model may have at most 2147483647 task biases.";
    return nullptr;
}

// checkPredictCall's sentence, having copied the ids it checked.
const char* readPredictCall(const PredictCall& call, PredictIds& ids) {
    if (const char* message = checkModelShape(call.model)) return message;
    if (const char* message = widthMessage(call.kernels)) return message;
    const int64_t n = call.X.rows;
    if (n > int32Max) return "X must have at most 2147483647 rows.";
    if (call.X.cols != call.model.supportRows.cols) return "X must have as many columns as the support rows.";
    if (call.taskIds.length != n) return "The task ids must be one per row of X.";
    if (call.labels.length != 0 && call.labels.length != n) return "Test labels must be one per row of X, or none.";
    if (call.threads < 0 || call.threads > maxThreadCount) return "The thread count must be from 0 (the default) to 1024.";
    const int64_t biasCount = call.model.taskBias.length;
    const int64_t count = call.model.supportAlpha.length;
    ids.supportTasks.resize(static_cast<std::size_t>(count));
    for (int64_t j = 0; j < count; ++j) {
        const double id = call.model.supportTaskIds.at(j);
        if (!wholeTaskId(id, biasCount)) {
            return "Support task ids must be whole numbers from 1 to the number of task biases.";
        }
        ids.supportTasks[static_cast<std::size_t>(j)] = truncateToInt32(id);
    }
    ids.rowTasks.resize(static_cast<std::size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        const int32_t task = ids.rowTasks[static_cast<std::size_t>(i)] = call.taskIds.at(i);
        if (task < 1 || task > biasCount) return "Every task id must have a bias in the model.";
    }
    return nullptr;
}

}  // namespace

const char* checkPredictCall(const PredictCall& call) {
    PredictIds ids;
    return readPredictCall(call, ids);
}

const char* decisionValues(const PredictCall& call, double* values) {
    PredictIds ids;
    if (const char* message = readPredictCall(call, ids)) return message;
    SupportCopy support;
    copySupport(call.model, ids, support);
    const auto n = static_cast<std::size_t>(call.X.rows);
    const auto d = static_cast<std::size_t>(call.X.cols);
    // Rows are read in place when contiguous, else copied; X without columns
    // may have no memory at all, and its rows read none.
    const bool inPlace = d > 0 && call.X.rowsContiguous();
    std::vector<double> copies(inPlace ? 0 : n * d);
    std::vector<const double*> rows(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto r = static_cast<int64_t>(i);
        if (inPlace) {
            rows[i] = call.X.data + r * call.X.rowStride;
        } else {
            rows[i] = copies.data() + i * d;
            for (std::size_t m = 0; m < d; ++m) copies[i * d + m] = call.X.at(r, static_cast<int64_t>(m));
        }
    }
    // The rows split over the thread team, each value its own sum.
    const int32_t threads = call.threads > 0 ? call.threads : defaultThreadCount();
    decisionValuesOfRows(rows.data(), ids.rowTasks.data(), static_cast<int64_t>(n), call.kernels, support.model,
                         values, threads);
    return nullptr;
}

const char* predictLabels(const PredictCall& call, int32_t* labels, double& errorRate) {
    errorRate = 0.0;
    PredictIds ids;
    if (const char* message = readPredictCall(call, ids)) return message;
    SupportCopy support;
    copySupport(call.model, ids, support);
    GroupedSamples grouped;
    const VectorView<int32_t> rowTasks{ids.rowTasks.data(), call.X.rows, 1};
    groupByTask(call.X, call.labels, rowTasks, static_cast<int32_t>(call.model.taskBias.length), grouped);
    BuiltSamples built;
    if (buildSamples(grouped, BuildFor::prediction, built) != Status::ok) return "Not enough memory.";
    const int32_t threads = call.threads > 0 ? call.threads : defaultThreadCount();
    errorRate = quorvel::predictLabels(built.set, call.kernels, support.model, built.extras.predictedLabels, threads);
    for (std::size_t k = 0; k < grouped.order.size(); ++k) labels[grouped.order[k]] = built.extras.predictedLabels[k];
    return nullptr;
}

}  // namespace quorvel::python
