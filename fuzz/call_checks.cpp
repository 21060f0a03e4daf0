/*
 * Holds one finished gateway call to its contract and aborts the process at the first rule that
 * fails. The training and prediction checks first run the common check, which covers failed and
 * successful calls alike, then return if the call failed, so outputs are only examined after a
 * success. Counts and shapes are checked before the elements they bound, because later lines index
 * with them. The number of interrupt polls comes from the test host and not from the result, so a
 * call should be checked before the next one runs.
 */
#include "call_checks.h"

#include "interrupt.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quorvel::fuzz {

namespace {

// Aborting, not returning, lets the code after a failed check rely on what was checked.
[[noreturn]] void breach(const char* what, const testhost::CallResult& result) {
    std::fprintf(stderr, "gateway call breaks its contract: %s (failed %d, message \"%s\", identifier \"%s\")\n",
                 what, result.failed ? 1 : 0, result.message.c_str(), result.identifier.c_str());
    std::abort();
}

// The condition is evaluated in full before this runs, so a null test guards a read only within
// the same expression or from an earlier require.
void require(bool holds, const char* what, const testhost::CallResult& result) {
    if (!holds) breach(what, result);
}

// Infinity equals its own floor, so finiteness is tested as well: -2.0 passes, 0.5, NaN and
// infinity do not.
bool isWhole(double v) { return std::isfinite(v) && std::floor(v) == v; }

// Null is a plain false. The element count is compared with rows * cols too, so after a true
// answer callers may index data up to that product.
bool isDoubleMatrix(const Array& a, std::size_t rows, std::size_t cols) {
    return a != nullptr && a->arrayClass == mxArray::Class::doubleClass && !a->complex && !a->sparse &&
           a->rows == rows && a->cols == cols && a->data.size() == rows * cols;
}

// A clear message: one printable sentence.
bool isClearMessage(const std::string& message) {
    // The empty test comes first because back() on an empty string is undefined.
    if (message.empty() || message.size() > 200 || message.back() != '.') return false;
    for (char c : message) {
        // Printable ASCII only. A byte above 127 is refused whether char is signed (then it is
        // below ' ') or unsigned (then it is above '~'); so are tabs and line breaks.
        if (c < ' ' || c > '~') return false;
    }
    return true;
}

bool isMemoryMessage(const std::string& message) {
    return message == "Not enough memory." || message == "Not enough memory for error cache.";
}

// True when a struct array's dimensions promise more field values than it stores. A 2 x 1 list
// with fields X and y should hold 4 values; one holding none is caught here. A list without fields
// promises 0 values and gives false.
bool claimsUnheldElements(const Call& call) {
    const Array& list = call.inputs.empty() ? nullptr : call.inputs[0];
    return list != nullptr && list->arrayClass == mxArray::Class::structClass &&
           list->fieldValues.size() < list->rows * list->cols * list->fieldNames.size();
}

// What holds for every call, success or failure.
void checkCommon(const Call& call, const testhost::CallResult& result) {
    require(!result.foreignException, "something other than a host error left mexFunction", result);
    require(!result.wroteBeyondOutputs, "an output slot past the requested ones was written", result);
    require(result.foreignFrees == 0, "mxFree got a block the host never gave out", result);
    require(result.strayMatrices == 0, "a created matrix was not stored as an output", result);
    if (result.failed) {
        require(isClearMessage(result.message), "the error message is not one clear sentence", result);
        // rfind from position 0 is a prefix test. The prefix has 8 characters, so a size above 8
        // means that something follows the colon.
        require(result.identifier.rfind("quorvel:", 0) == 0 && result.identifier.size() > 8,
                "the error was raised without a quorvel identifier", result);
        // Comparing the two truth values demands both or neither: the memory identifier with
        // another message is a breach, and so is the reverse.
        require(isMemoryMessage(result.message) == (result.identifier == "quorvel:noMemory"),
                "the memory message and its identifier disagree", result);
        require((result.message == "Training was interrupted.") == (result.identifier == "quorvel:interrupted"),
                "the interrupt message and its identifier disagree", result);
        // Memory runs short only where the host refused a request, or where a
        // task list claims more elements than it holds (the gateway's own
        // array of task views then outgrows the fuzzer's allocation limit).
        if (isMemoryMessage(result.message)) {
            // failAt counts requests from 1, and 0 refuses none. With failAt 3 and only 2 requests
            // recorded the refusal never came into play, so it cannot excuse a memory message.
            require((call.failAt != 0 && call.failAt <= result.requests.size()) || claimsUnheldElements(call),
                    "out of memory with memory left", result);
        }
    } else {
        // Only a successful call has to balance its blocks here; a failed one may leave some
        // outstanding without a breach.
        require(result.outstanding == 0, "a working array was not given back on success", result);
        require(result.releases.size() == result.requests.size(), "releases do not match requests", result);
    }
    // An interrupt that training saw pending ends the call at once, with its
    // own message, and only then is that message raised.
    const bool interrupted = result.failed && result.message == "Training was interrupted.";
    // Equality checks both directions. With interruptAtPoll 3, a call that polled twice must not
    // report an interrupt, and one that polled three times must end with that message and no
    // other.
    require(interrupted == (testhost::interruptPolls() >= call.interruptAtPoll),
            "an interrupt was missed or reported without one", result);
    // A request the host refused must end the call with the memory message.
    if (call.failAt != 0 && call.failAt <= result.requests.size()) {
        // The converse of the memory rule above: there a memory message needs a cause, here a
        // refusal needs the message, so a call that carries on after a refused request is caught.
        require(result.failed && isMemoryMessage(result.message), "a refused request did not end the call",
                result);
    }
}

// Prints one array and, for a struct, its field values by recursion, two spaces deeper per level.
// The array itself must not be null; unset fields are handled before the recursion.
void describeArray(const Array& a, int depth) {
    // The class value is used as an index into this table, so the names have to stay in the order
    // of the enum.
    const char* classes[] = {"double", "single", "int32", "logical", "char", "cell", "struct"};
    std::fprintf(stderr, "%*s%s %zux%zu%s%s", depth * 2, "", classes[static_cast<int>(a->arrayClass)], a->rows,
                 a->cols, a->complex ? " complex" : "", a->sparse ? " sparse" : "");
    if (a->arrayClass == mxArray::Class::structClass) {
        std::fprintf(stderr, " fields");
        for (const auto& name : a->fieldNames) std::fprintf(stderr, " \"%s\"", name.c_str());
        std::fprintf(stderr, " (%zu values held)\n", a->fieldValues.size());
        // Runs over the values held, not the dimensions claimed, so a list that claims billions of
        // elements still prints briefly.
        for (std::size_t v = 0; v < a->fieldValues.size(); ++v) {
            if (a->fieldValues[v] == nullptr) {
                std::fprintf(stderr, "%*sunset\n", depth * 2 + 2, "");
            } else {
                describeArray(a->fieldValues[v], depth + 1);
            }
        }
        return;
    }
    if (a->arrayClass == mxArray::Class::doubleClass) {
        std::fprintf(stderr, " [");
        // 17 significant digits are enough to read a double back exactly, so a reported value can
        // be reused in a test.
        for (std::size_t k = 0; k < a->data.size() && k < 12; ++k) std::fprintf(stderr, " %.17g", a->data[k]);
        std::fprintf(stderr, "%s ]", a->data.size() > 12 ? " ..." : "");
    }
    std::fprintf(stderr, "\n");
}

}  // namespace

void describeCall(const char* module, const Call& call) {
    // Counts of refused requests and polls are printed as stored; inputs are numbered from 1, as
    // in the breach messages.
    std::fprintf(stderr, "%s: nlhs %d, refuse request %zu, interrupt at poll %zu, %zu inputs\n", module, call.nlhs,
                 call.failAt, call.interruptAtPoll, call.inputs.size());
    for (std::size_t k = 0; k < call.inputs.size(); ++k) {
        std::fprintf(stderr, "input %zu:\n", k + 1);
        describeArray(call.inputs[k], 1);
    }
}

namespace {

// The six model outputs of a successful training call.
void checkModelOutputs(const Call& call, const testhost::CallResult& result) {
    const auto& out = result.outputs;
    // The support count sizes the checks below, so it is proved whole and not negative before the
    // cast; converting a NaN or a negative value to size_t would be undefined. The callers have
    // already made sure that six outputs exist.
    require(isDoubleMatrix(out[5], 1, 1) && isWhole(out[5]->data[0]) && out[5]->data[0] >= 0,
            "output 6 is not a support count", result);
    const auto supportCount = static_cast<std::size_t>(out[5]->data[0]);
    const std::size_t taskCount = call.inputs[0]->rows * call.inputs[0]->cols;
    require(call.inputs[0]->fieldValues.size() == taskCount * call.inputs[0]->fieldNames.size(),
            "training succeeded on a task list the host does not hold", result);
    require(isDoubleMatrix(out[0], supportCount, 1), "output 1 is not nSV x 1", result);
    require(isDoubleMatrix(out[1], supportCount, 1), "output 2 is not nSV x 1", result);
    require(isDoubleMatrix(out[2], taskCount, 1), "output 3 is not T x 1", result);
    // The column count is read from the output itself, so only its rows and its storage are held
    // to anything. The null test has to come first because the arguments read cols.
    require(out[3] != nullptr && isDoubleMatrix(out[3], supportCount, out[3]->cols), "output 4 has not nSV rows",
            result);
    require(isDoubleMatrix(out[4], supportCount, 1), "output 5 is not nSV x 1", result);
    // Starting at 1 makes the ascending test also the lower bound of the ids: 1, 1, 3 passes with
    // three tasks, while 0 or 2, 1 fails. Repeats are fine, since a task may have several support
    // vectors.
    double previousTask = 1;
    for (std::size_t r = 0; r < supportCount; ++r) {
        // NaN fails this as well, since its comparisons are false.
        require(out[0]->data[r] > 1e-9, "a support multiplier is not above the threshold", result);
        const double task = out[1]->data[r];
        require(isWhole(task) && task >= previousTask && task <= static_cast<double>(taskCount),
                "support task ids are not ascending task positions", result);
        previousTask = task;
        require(out[4]->data[r] == 1 || out[4]->data[r] == -1, "a support label is not -1 or +1", result);
    }
}

}  // namespace

void checkTrainingCall(const Call& call, const testhost::CallResult& result) {
    checkCommon(call, result);
    if (result.failed) return;
    require(call.nlhs == 6 && call.inputs.size() == 5, "training succeeded with wrong argument counts", result);
    require(result.outputs.size() == 6, "training did not fill six outputs", result);
    checkModelOutputs(call, result);
}

void checkFastTrainingCall(const Call& call, const testhost::CallResult& result) {
    checkCommon(call, result);
    if (result.failed) return;
    require((call.nlhs == 6 || call.nlhs == 7) && (call.inputs.size() == 5 || call.inputs.size() == 6),
            "fast training succeeded with wrong argument counts", result);
    // Output 7 is read below only when nlhs is 7, and this equality guarantees that the slot
    // exists.
    require(result.outputs.size() == static_cast<std::size_t>(call.nlhs), "fast training filled other outputs",
            result);
    if (call.nlhs == 7) {
        const Array& info = result.outputs[6];
        require(info != nullptr && info->arrayClass == mxArray::Class::structClass && info->rows == 1 &&
                    info->cols == 1 && info->fieldValues.size() == 5,
                "output 7 is not the info struct", result);
    }
    checkModelOutputs(call, result);
}

// Both results must come from the same call. How it ended is compared first, then the number of
// outputs, so the loop can index both lists alike.
void checkRepeatable(const testhost::CallResult& first, const testhost::CallResult& second) {
    require(first.failed == second.failed && first.message == second.message &&
                first.identifier == second.identifier,
            "a repeated call ended otherwise", second);
    require(first.outputs.size() == second.outputs.size(), "a repeated call stored other outputs", second);
    for (std::size_t k = 0; k < first.outputs.size(); ++k) {
        const Array& a = first.outputs[k];
        const Array& b = second.outputs[k];
        // Comparing bytes is stricter than == for signed zeros, which differ, and accepts a NaN
        // that recurs with the same bits. Empty data skips memcmp, whose pointers must not be null
        // even for length 0.
        const bool same = (a == nullptr && b == nullptr) ||
                          (a != nullptr && b != nullptr && a->rows == b->rows && a->cols == b->cols &&
                           a->data.size() == b->data.size() &&
                           (a->data.empty() ||
                            std::memcmp(a->data.data(), b->data.data(), a->data.size() * sizeof(double)) == 0));
        require(same, "a repeated call gave other bits", second);
    }
}

void checkPredictionCall(const Call& call, const testhost::CallResult& result, bool mustSucceed) {
    checkCommon(call, result);
    // Tested before the early return for failures, which would otherwise let a rejected call
    // through.
    if (mustSucceed) require(!result.failed, "a training call's own outputs were rejected", result);
    if (result.failed) return;
    require(call.inputs.size() == 11, "prediction succeeded with a wrong input count", result);
    const auto& out = result.outputs;
    // Every sample of every task appears once, task by task.
    const Array& list = call.inputs[0];
    const std::size_t taskCount = list->rows * list->cols;
    const std::size_t fieldCount = list->fieldNames.size();
    // The loop below indexes the field values by task and field, so the list must hold them all.
    require(list->fieldValues.size() == taskCount * fieldCount,
            "prediction succeeded on a task list the host does not hold", result);
    std::vector<std::size_t> rowsOfTask(taskCount);
    std::size_t sampleCount = 0;
    for (std::size_t t = 0; t < taskCount; ++t) {
        for (std::size_t f = 0; f < fieldCount; ++f) {
            // The fields of one task lie next to each other: with fields y and X, the second task
            // (t = 1) has its X at index 1 * 2 + 1 = 3.
            if (list->fieldNames[f] == "X") rowsOfTask[t] = list->fieldValues[t * fieldCount + f]->rows;
        }
        sampleCount += rowsOfTask[t];
    }
    // With nlhs 0 the first output may still be stored; if it is, it gets the full check below.
    if (call.nlhs == 0 && out[0] == nullptr) return;  // nothing asked for, nothing stored
    require(isDoubleMatrix(out[0], sampleCount, 2), "output 1 is not N x 2", result);
    std::size_t i = 0;
    for (std::size_t t = 0; t < taskCount; ++t) {
        for (std::size_t j = 0; j < rowsOfTask[t]; ++j, ++i) {
            require(out[0]->data[i] == 1 || out[0]->data[i] == -1, "a predicted label is not -1 or +1", result);
            // Storage is column by column, so the task ids start after all labels. With tasks of 2
            // and 3 rows, sampleCount is 5 and row i = 3 has its label at index 3 and its id, 2,
            // at index 8.
            require(out[0]->data[sampleCount + i] == static_cast<double>(t + 1), "a task id is not the position",
                    result);
        }
    }
    if (call.nlhs >= 3) {
        require(isDoubleMatrix(out[2], sampleCount, 1), "output 3 is not N x 1", result);
        for (std::size_t r = 0; r < sampleCount; ++r) {
            // A score of exactly 0 belongs to -1, as does NaN.
            require(out[0]->data[r] == (out[2]->data[r] > 0 ? 1 : -1), "a label is not the sign of its score",
                    result);
        }
    }
    if (call.nlhs < 2) return;
    require(isDoubleMatrix(out[1], 1, 1), "output 2 is not 1 x 1", result);
    const double rate = out[1]->data[0];
    if (sampleCount == 0) {
        require(std::isnan(rate), "the error rate of no samples is not 0/0", result);
    } else {
        // The rate times N must come back to a whole number, with a small tolerance because the
        // division rounds. For 8 samples 0.375 gives 3 and passes, while 0.4 gives 3.2 and fails.
        const double errors = rate * static_cast<double>(sampleCount);
        require(rate >= 0 && rate <= 1 && std::fabs(errors - std::round(errors)) < 1e-9,
                "the error rate is not a count over N", result);
    }
}

}  // namespace quorvel::fuzz
