// Argument handling shared by the two gateways: it turns host arrays into
// the core's views and rejects inputs that would make the core read or write
// outside the arrays involved.
//
// Every check returns a Failure: null when the input is fine, else the
// message the gateway raises. Formatted messages live in one static buffer,
// valid until the next formatted message (the gateways are not re-entrant).
// Nothing here throws and nothing here raises a host error itself, so the
// gateway can release its own memory before it reports the message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels.h"
#include "mex.h"
#include "samples.h"

namespace quorvel::mex {

using Failure = const char*;

// A message formatted into the one static buffer (valid until the next).
Failure formatted(const char* format, ...);

// Only a real, full double array has mxGetPr pointing at doubles to read.
bool isRealDouble(const mxArray* array);

// Training labels must be -1 or +1 (other values make training run without
// end); test labels only feed the error rate and may be anything.
enum class LabelRule { plusMinusOne, any };

// The number of tasks in input 1 (a struct array): T must fit the task ids'
// int32.
Failure readTaskCount(const mxArray* list, std::size_t& taskCount);

// Fills tasks[0 .. taskCount-1] from the elements of input 1.
// Ensures on success: every X and y is a real double matrix, M and d fit
// int32, every y holds at least M doubles, the tasks that have rows agree on
// their column count (a task without rows may have any width), the sample
// count fits maxSamples, and the labels obey rule.
Failure readTasks(const mxArray* list, TaskData* tasks, std::size_t taskCount, LabelRule rule,
                  uint64_t maxSamples);

// Inputs 2 to 4 (type flags, widths, mu) of either module. A Gaussian
// width whose square underflows or overflows (kernels.h) is refused with a
// message that names it.
Failure readKernelSetup(const mxArray* const prhs[], KernelSetup& kernels);

// Element 1 of input `position` (1-based), which must be a real double array.
Failure readFirstDouble(const mxArray* input, int position, double& value);

// Inputs 6 to 11 of the prediction module, the six training outputs, as
// read in place.
struct ModelInputs {
    const double* supportAlpha = nullptr;    // input 6
    const double* supportTaskIds = nullptr;  // input 7, whole doubles
    const double* taskBias = nullptr;        // input 8
    const double* supportRows = nullptr;     // input 9, supportCount x dimension
    const double* supportLabels = nullptr;   // input 10
    std::size_t biasCount = 0;               // elements of input 8
    int32_t supportCount = 0;                // input 11
    int32_t dimension = 0;                   // columns of input 9
};

// Ensures on success: inputs 6 to 11 are real double arrays; the support
// count is a whole number from 0 to the rows of input 9 and to the lengths of
// inputs 6, 7 and 10; every support task id is a whole number from 1 to the
// length of input 8; input 9's column count fits int32.
Failure readModelInputs(const mxArray* const prhs[], ModelInputs& model);

// The test tasks must fit the model: every test task with rows has a bias,
// and, when there are support vectors, rows as wide as the support rows.
Failure checkTestAgainstModel(const TaskData* tasks, std::size_t taskCount, const ModelInputs& model);

}  // namespace quorvel::mex
