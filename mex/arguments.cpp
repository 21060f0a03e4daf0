/*
 * Turns the host's argument arrays into raw pointers, sizes and kernel settings, refusing bad
 * input with a message instead of raising an error. Control runs from the cheapest facts to the
 * costlier ones: class and size first, then narrowing to int32, and only then reads of labels or
 * task ids. Tasks and model are read separately, and checkTestAgainstModel compares the two, so it
 * needs both readers to have succeeded. Pointers stored in the results point into the host's
 * arrays, so those arrays must outlive them. On a failure the output arguments may be partly
 * filled and should not be used.
 */
#include "arguments.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "convert.h"

namespace quorvel::mex {

namespace {

constexpr std::size_t int32Limit = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());

// One buffer for every formatted message; it outlives the check that wrote
// it, so the gateway can raise the message after its own cleanup.
char messageBuffer[256];

bool isWhole(double value) { return std::isfinite(value) && std::trunc(value) == value; }

// Field checks of one element: presence, class and 32-bit sizes.
Failure readTaskShape(const mxArray* list, std::size_t e, TaskData& task) {
    const mxArray* X = mxGetField(list, e, "X");
    const mxArray* y = mxGetField(list, e, "y");
    const std::size_t id = e + 1;
    // A missing field gets its own message here; isRealDouble would refuse the null as well, but
    // with a message about the class.
    if (X == nullptr) return formatted("Task %zu has no field \"X\".", id);
    if (y == nullptr) return formatted("Task %zu has no field \"y\".", id);
    // mxGetN of an array with more dimensions is the product of all but the
    // first: a 3 x 2 x 2 array would pass for a 3 x 4 matrix.
    if (!isRealDouble(X) || mxGetNumberOfDimensions(X) > 2) {
        return formatted("Field \"X\" of task %zu must be a real double matrix.", id);
    }
    if (!isRealDouble(y)) return formatted("Field \"y\" of task %zu must be a real double array.", id);
    // Both limits must be tested before the casts below, which would otherwise change a larger
    // size into a wrong, possibly negative int32.
    if (mxGetM(X) > int32Limit) return formatted("Field \"X\" of task %zu has too many rows.", id);
    if (mxGetN(X) > int32Limit) return formatted("Field \"X\" of task %zu has too many columns.", id);
    task.X = mxGetPr(X);
    task.y = mxGetPr(y);
    task.rowCount = static_cast<int32_t>(mxGetM(X));
    task.columnCount = static_cast<int32_t>(mxGetN(X));
    return nullptr;
}

// Labels and their count, once the shapes are known to be sound.
Failure checkTaskLabels(const mxArray* list, std::size_t e, const TaskData& task, LabelRule rule) {
    const std::size_t rows = static_cast<std::size_t>(task.rowCount);
    // Counts elements, not shape, so a row or a column of labels serves equally and surplus labels
    // are ignored. The field cannot be null here because readTaskShape has already accepted it.
    if (mxGetNumberOfElements(mxGetField(list, e, "y")) < rows) {
        return formatted("Field \"y\" of task %zu holds fewer labels than \"X\" has rows.", e + 1);
    }
    if (rule == LabelRule::any) return nullptr;
    for (std::size_t j = 0; j < rows; ++j) {
        // NaN differs from both values, so it is refused too.
        if (task.y[j] != -1.0 && task.y[j] != 1.0) {
            return formatted("Labels of task %zu must be -1 or +1.", e + 1);
        }
    }
    return nullptr;
}

// Takes the first two elements in storage order and ignores the rest; on failure neither output is
// written.
Failure readPair(const mxArray* input, int position, double& first, double& second) {
    if (!isRealDouble(input) || mxGetNumberOfElements(input) < 2) {
        return formatted("Input %d must be a real double array with at least two elements.", position);
    }
    first = mxGetPr(input)[0];
    second = mxGetPr(input)[1];
    return nullptr;
}

// Inputs 6, 7 and 10 must hold nSV entries each, input 9 nSV rows.
Failure checkSupportLengths(const mxArray* const prhs[], std::size_t supportCount) {
    // Positions are 1-based as in the messages, hence the minus one when indexing prhs.
    constexpr int perSupportInputs[] = {6, 7, 10};
    for (int position : perSupportInputs) {
        if (mxGetNumberOfElements(prhs[position - 1]) < supportCount) {
            return formatted("Input %d has fewer elements than the support count.", position);
        }
    }
    if (mxGetM(prhs[8]) < supportCount) return "Input 9 has fewer rows than the support count.";
    return nullptr;
}

// A Gaussian width whose square underflows or overflows (kernels.h).
Failure checkWidth(const KernelSpec& kernel, const char* name, int element) {
    const WidthFault fault = widthFault(kernel);
    if (fault == WidthFault::none) return nullptr;
    return formatted("The Gaussian width of the %s kernel (input 3, element %d) is %g, too %s: its square %s. "
                     "Use a width from %.2g to %.2g in size.",
                     name, element, kernel.width, fault == WidthFault::squareUnderflows ? "small" : "large",
                     fault == WidthFault::squareUnderflows ? "underflows" : "overflows", smallestGaussianWidth,
                     largestGaussianWidth);
}

}  // namespace

// Text beyond 255 characters is cut, and the result is never null, so returning it always signals
// a failure. No argument may point into messageBuffer itself, since source and target would
// overlap.
Failure formatted(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(messageBuffer, sizeof messageBuffer, format, arguments);
    va_end(arguments);
    return messageBuffer;
}

// The null test comes first so that an absent field can be passed in directly.
bool isRealDouble(const mxArray* array) {
    return array != nullptr && mxIsDouble(array) && !mxIsComplex(array) && !mxIsSparse(array);
}

Failure readTaskCount(const mxArray* list, std::size_t& taskCount) {
    taskCount = mxGetNumberOfElements(list);
    if (taskCount > int32Limit) return "Input 1 has too many tasks.";
    return nullptr;
}

Failure readTasks(const mxArray* list, TaskData* tasks, std::size_t taskCount, LabelRule rule,
                  uint64_t maxSamples) {
    // With the task count and every row count below 2^31, the sum stays below 2^62 and cannot
    // wrap.
    uint64_t sampleCount = 0;
    std::size_t widthSetter = 0;  // 1-based id of the first task with rows; 0 while none
    for (std::size_t e = 0; e < taskCount; ++e) {
        if (Failure failure = readTaskShape(list, e, tasks[e])) return failure;
        if (tasks[e].rowCount == 0) continue;
        sampleCount += static_cast<uint64_t>(tasks[e].rowCount);
        if (widthSetter == 0) {
            // With row counts 0, 4, 2 and widths 7, 3, 3, task 1 is skipped, task 2 sets the width
            // and task 3 is compared with tasks[1], so the list passes.
            widthSetter = e + 1;
        } else if (tasks[e].columnCount != tasks[widthSetter - 1].columnCount) {
            return formatted("Tasks %zu and %zu differ in the number of columns of \"X\".", widthSetter, e + 1);
        }
    }
    if (sampleCount > maxSamples) return "Input 1 has too many samples.";
    // A second pass, so labels are read only once every shape and the total are accepted; a bad
    // shape in task 3 is therefore reported before a bad label in task 1.
    for (std::size_t e = 0; e < taskCount; ++e) {
        if (Failure failure = checkTaskLabels(list, e, tasks[e], rule)) return failure;
    }
    return nullptr;
}

Failure readKernelSetup(const mxArray* const prhs[], KernelSetup& kernels) {
    double sharedType = 0.0;
    double taskType = 0.0;
    if (Failure failure = readPair(prhs[1], 2, sharedType, taskType)) return failure;
    if (Failure failure = readPair(prhs[2], 3, kernels.sharedKernel.width, kernels.taskKernel.width)) {
        return failure;
    }
    if (Failure failure = readFirstDouble(prhs[3], 4, kernels.mu)) return failure;
    kernels.sharedKernel.kernelType = truncateToInt32(sharedType);
    kernels.taskKernel.kernelType = truncateToInt32(taskType);
    // The width checks come after the types are stored because widthFault is given the whole
    // kernel, type included.
    if (Failure failure = checkWidth(kernels.sharedKernel, "shared", 1)) return failure;
    return checkWidth(kernels.taskKernel, "task", 2);
}

Failure readFirstDouble(const mxArray* input, int position, double& value) {
    if (!isRealDouble(input) || mxGetNumberOfElements(input) < 1) {
        return formatted("Input %d must be a real double array with at least one element.", position);
    }
    value = mxGetPr(input)[0];
    return nullptr;
}

Failure readModelInputs(const mxArray* const prhs[], ModelInputs& model) {
    for (int position = 6; position <= 10; ++position) {
        if (!isRealDouble(prhs[position - 1])) return formatted("Input %d must be a real double array.", position);
    }
    double count = 0.0;
    if (Failure failure = readFirstDouble(prhs[10], 11, count)) return failure;
    // This must precede the cast to size_t, which is undefined for NaN, negative or huge values.
    // 2147483647 passes this test, 2147483648 does not, and 0 is a valid count.
    if (!isWhole(count) || count < 0.0 || count > static_cast<double>(int32Limit)) {
        return "Input 11 must be a whole number of support vectors, 0 or more.";
    }
    const std::size_t supportCount = static_cast<std::size_t>(count);
    if (Failure failure = checkSupportLengths(prhs, supportCount)) return failure;
    if (mxGetN(prhs[8]) > int32Limit) return "Input 9 has too many columns.";

    model.supportAlpha = mxGetPr(prhs[5]);
    model.supportTaskIds = mxGetPr(prhs[6]);
    model.taskBias = mxGetPr(prhs[7]);
    model.supportRows = mxGetPr(prhs[8]);
    model.supportLabels = mxGetPr(prhs[9]);
    model.biasCount = mxGetNumberOfElements(prhs[7]);
    model.supportCount = truncateToInt32(count);
    model.dimension = static_cast<int32_t>(mxGetN(prhs[8]));

    // A support task id indexes no bias itself, but an id without a bias
    // means the model and its bias vector disagree.
    const double lastTask = static_cast<double>(model.biasCount);
    for (std::size_t j = 0; j < supportCount; ++j) {
        const double id = model.supportTaskIds[j];
        // With three biases, ids 1, 2 and 3 pass while 0, 4, 2.5 and NaN are refused. With no
        // support vectors the loop does not run, so an empty input 8 is accepted here.
        if (!isWhole(id) || id < 1.0 || id > lastTask) {
            return "Support task ids (input 7) must be whole numbers from 1 to the length of input 8.";
        }
    }
    return nullptr;
}

Failure checkTestAgainstModel(const TaskData* tasks, std::size_t taskCount, const ModelInputs& model) {
    for (std::size_t e = 0; e < taskCount; ++e) {
        if (tasks[e].rowCount == 0) continue;  // a task without rows reads no bias and no row
        // Surplus biases are fine. With two biases, a third test task is refused only if it has
        // rows.
        if (e + 1 > model.biasCount) return formatted("Input 8 has no bias for test task %zu.", e + 1);
        // Without support vectors there are no support rows to match, so any width is accepted.
        if (model.supportCount > 0 && tasks[e].columnCount != model.dimension) {
            return formatted("Field \"X\" of test task %zu must have as many columns as input 9.", e + 1);
        }
    }
    return nullptr;
}

}  // namespace quorvel::mex
