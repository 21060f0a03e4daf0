// predquorvel_mex: predicts labels of test samples with a trained model.
//
//   [pred, err, scores] = predquorvel_mex(test, ktype, kwidth, mu, C, alpha, svTask, bias, svX, svY, nSV)
//
// pred is N x 2: the predicted label (-1 or +1) and the task id of each test
// sample, task by task; err is the error rate; scores (N x 1, only computed
// when asked for) the decision values. Input 5 (C) is not used.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "arguments.h"
#include "error_id.h"
#include "convert.h"
#include "host_allocator.h"
#include "mex.h"
#include "model.h"
#include "predict.h"
#include "samples.h"
#include "thread_count.h"

namespace {

using quorvel::Allocator;
using quorvel::mex::Failure;

// The Model's own copies of inputs 7 and 9: int32 task ids and support rows
// stored row by row, all in one block.
struct SupportArrays {
    int32_t* taskIds = nullptr;
    double** rows = nullptr;
    double* rowStore = nullptr;
};

// Requests the support task ids, the row references and the block of all
// support rows, in this order, all before anything is copied, and fills
// them from the host's column-major input 9 (row stride nSV, positions in
// 64-bit).
bool obtainSupport(const quorvel::mex::ModelInputs& in, const Allocator& allocator, SupportArrays& support) {
    const auto count = static_cast<std::size_t>(in.supportCount);
    const auto width = static_cast<std::size_t>(in.dimension);
    // Input 9 is held by the host, so count x width doubles fit size_t.
    if (!quorvel::obtain(allocator, count, support.taskIds) || !quorvel::obtain(allocator, count, support.rows) ||
        !quorvel::obtain(allocator, count * width, support.rowStore)) {
        return false;
    }
    for (std::size_t j = 0; j < count; ++j) {
        support.taskIds[j] = quorvel::truncateToInt32(in.supportTaskIds[j]);
        support.rows[j] = width > 0 ? support.rowStore + j * width : nullptr;
        for (std::size_t m = 0; m < width; ++m) support.rows[j][m] = in.supportRows[j + m * count];
    }
    return true;
}

// Gives every working array back in the documented order.
void releasePrediction(SupportArrays& support, quorvel::SampleSet& set, quorvel::PerSampleArrays& extras,
                       const Allocator& allocator) {
    quorvel::giveBack(allocator, support.rowStore);
    quorvel::giveBack(allocator, support.rows);
    quorvel::giveBack(allocator, set.rowStore);
    quorvel::giveBack(allocator, set.rows);
    quorvel::giveBack(allocator, set.labels);
    quorvel::giveBack(allocator, set.taskIds);
    quorvel::giveBack(allocator, support.taskIds);
    quorvel::giveBack(allocator, extras.predictedLabels);
}

// Output 1 always (MATLAB lets a call with no output store it in ans),
// output 2 only when asked for: the host's array has room for the requested
// outputs only.
void writePrediction(int nlhs, mxArray* plhs[], const quorvel::SampleSet& set, const int32_t* predictedLabels,
                     double errorRate) {
    const std::size_t n = set.sampleCount;
    plhs[0] = mxCreateDoubleMatrix(static_cast<mwSize>(n), 2, mxREAL);
    double* out = mxGetPr(plhs[0]);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<double>(predictedLabels[i]);
        out[n + i] = static_cast<double>(set.taskIds[i]);
    }
    if (nlhs < 2) return;
    plhs[1] = mxCreateDoubleMatrix(1, 1, mxREAL);
    mxGetPr(plhs[1])[0] = errorRate;
}

// One prediction call. Returns the message to raise, or null after the
// outputs are stored and every working array is released. On a failed
// request the host reclaims what the call still holds.
Failure predict(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 11) return "11 inputs required.";
    if (!mxIsStruct(prhs[0])) return "Input must be a structure.";

    std::size_t taskCount = 0;
    if (Failure failure = quorvel::mex::readTaskCount(prhs[0], taskCount)) return failure;
    // Our own views of the task list, outside the host's request order.
    std::unique_ptr<quorvel::TaskData[]> tasks(new (std::nothrow) quorvel::TaskData[taskCount]());
    if (!tasks) return "Not enough memory.";
    constexpr uint64_t maxSamples = std::numeric_limits<uint32_t>::max();
    if (Failure failure = quorvel::mex::readTasks(prhs[0], tasks.get(), taskCount, quorvel::mex::LabelRule::any,
                                                  maxSamples)) {
        return failure;
    }
    quorvel::KernelSetup kernels;
    if (Failure failure = quorvel::mex::readKernelSetup(prhs, kernels)) return failure;
    quorvel::mex::ModelInputs inputs;
    if (Failure failure = quorvel::mex::readModelInputs(prhs, inputs)) return failure;
    if (Failure failure = quorvel::mex::checkTestAgainstModel(tasks.get(), taskCount, inputs)) return failure;

    // The whole working memory and the outputs asked for once, before any
    // request (host_allocator.h): the test rows, their references, predicted
    // labels, labels and task ids, the support rows, their references and
    // task ids, and outputs 1 and 3.
    const quorvel::SampleSizes sizes = quorvel::sizeSamples(tasks.get(), taskCount);
    const double n = sizes.sampleCount, d = sizes.dimension, count = inputs.supportCount;
    const double testBytes = n * (d * sizeof(double) + sizeof(double*) + sizeof(double) + 2 * sizeof(int32_t));
    const double supportBytes = count * (inputs.dimension * sizeof(double) + sizeof(double*) + sizeof(int32_t));
    const double outputBytes = n * (nlhs >= 3 ? 3.0 : 2.0) * sizeof(double);
    if (!quorvel::mex::memoryAtHand(testBytes + supportBytes + outputBytes)) return "Not enough memory.";
    const Allocator allocator = quorvel::mex::hostAllocator();
    quorvel::SampleSet set;
    quorvel::PerSampleArrays extras;
    if (quorvel::buildSampleSet(tasks.get(), taskCount, quorvel::BuildFor::prediction, allocator, set, extras) !=
        quorvel::Status::ok) {
        return "Not enough memory.";
    }
    SupportArrays support;
    if (!obtainSupport(inputs, allocator, support)) return "Not enough memory.";

    quorvel::Model model;
    model.supportAlpha = inputs.supportAlpha;
    model.supportTaskIds = support.taskIds;
    model.taskBias = inputs.taskBias;
    model.supportRows = support.rows;
    model.supportLabels = inputs.supportLabels;
    model.supportCount = inputs.supportCount;
    model.dimension = inputs.dimension;
    // The exact values cost what the labels' enclosures save, so only a
    // call that asks for them pays for them; they go straight into output 3,
    // and the labels are their signs (the very labels the enclosures settle).
    const int32_t threads = quorvel::defaultThreadCount();
    double errorRate = 0.0;
    if (nlhs >= 3) {
        plhs[2] = mxCreateDoubleMatrix(static_cast<mwSize>(set.sampleCount), 1, mxREAL);
        quorvel::decisionValues(set, kernels, model, mxGetPr(plhs[2]), threads);
        errorRate = quorvel::labelsOfValues(set, mxGetPr(plhs[2]), extras.predictedLabels);
    } else {
        errorRate = quorvel::predictLabels(set, kernels, model, extras.predictedLabels, threads);
    }
    writePrediction(nlhs, plhs, set, extras.predictedLabels, errorRate);
    releasePrediction(support, set, extras, allocator);
    return nullptr;
}

}  // namespace

// As in quorvel_mex: the error is raised only after predict has returned,
// outside any try block, so the host may unwind through this frame freely.
extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const Failure failure = predict(nlhs, plhs, nrhs, prhs);
    if (failure != nullptr) quorvel::mex::raiseFailure(failure);
}
