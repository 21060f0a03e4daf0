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
// stored row by row.
struct SupportArrays {
    int32_t* taskIds = nullptr;
    double** rows = nullptr;
    uint32_t rowCount = 0;  // rows obtained so far
};

// Requests the support task ids, the row references and every support row,
// in this order, and fills them from the host's column-major input 9 (row
// stride nSV, positions in 64-bit).
bool obtainSupport(const quorvel::mex::ModelInputs& in, const Allocator& allocator, SupportArrays& support) {
    const auto count = static_cast<std::size_t>(in.supportCount);
    const auto width = static_cast<std::size_t>(in.dimension);
    if (!quorvel::obtain(allocator, count, support.taskIds)) return false;
    for (std::size_t j = 0; j < count; ++j) support.taskIds[j] = quorvel::truncateToInt32(in.supportTaskIds[j]);
    if (!quorvel::obtain(allocator, count, support.rows)) return false;
    for (std::size_t j = 0; j < count; ++j) {
        if (!quorvel::obtain(allocator, width, support.rows[j])) return false;
        support.rowCount = static_cast<uint32_t>(j + 1);
    }
    for (std::size_t j = 0; j < count; ++j) {
        for (std::size_t m = 0; m < width; ++m) support.rows[j][m] = in.supportRows[j + m * count];
    }
    return true;
}

// Gives every working array back in the documented order.
void releasePrediction(SupportArrays& support, quorvel::SampleSet& set, quorvel::PerSampleArrays& extras,
                       const Allocator& allocator) {
    for (uint32_t j = 0; j < support.rowCount; ++j) quorvel::giveBack(allocator, support.rows[j]);
    quorvel::giveBack(allocator, support.rows);
    for (uint32_t k = 0; k < set.sampleCount; ++k) quorvel::giveBack(allocator, set.rows[k]);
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
    const double errorRate = quorvel::predictLabels(set, kernels, model, extras.predictedLabels,
                                                     quorvel::defaultThreadCount());
    writePrediction(nlhs, plhs, set, extras.predictedLabels, errorRate);
    // The exact values cost what the labels' enclosures save, so only a
    // call that asks for them pays for them; they go straight into output 3.
    if (nlhs >= 3) {
        plhs[2] = mxCreateDoubleMatrix(static_cast<mwSize>(set.sampleCount), 1, mxREAL);
        quorvel::decisionValues(set, kernels, model, mxGetPr(plhs[2]), quorvel::defaultThreadCount());
    }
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
