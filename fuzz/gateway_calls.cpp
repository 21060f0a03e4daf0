/*
 * Builds whole gateway calls from fuzz bytes: the task list, then the parameters, then for
 * prediction the six model inputs, and last the host's refusals and interrupts. Bytes are consumed
 * in a fixed order, so the same input rebuilds the same call, and moving a read changes what the
 * bytes after it mean. Model changes index inputs by position and therefore come before the input
 * count is varied; nulls are replaced once the list is final.
 */
#include "gateway_calls.h"

#include <algorithm>

#include <cstdint>
#include <string>

namespace quorvel::fuzz {

namespace {

using Class = mxArray::Class;

constexpr std::size_t maxTasks = 5;
constexpr std::size_t maxRows = 8;
constexpr std::size_t maxColumns = 5;

// Names the values an argument prefers, not a guarantee: takeValue strays from all of them at
// times.
enum class Values { any, labels, flags, positive };

double takeValue(Bytes& bytes, Values values) {
    switch (values) {
    case Values::labels:
        // Mostly -1 and +1, which training requires; sometimes anything.
        if (!takeRare(bytes, 8)) return takeBelow(bytes, 2) == 0 ? 1.0 : -1.0;
        return takeDouble(bytes);
    case Values::flags:
        if (!takeRare(bytes, 4)) return static_cast<double>(takeBelow(bytes, 2));
        return takeDouble(bytes);
    case Values::positive:
        // Ranges from 1/32 for byte 0 to 8 for byte 255, so the usual value is never 0.
        if (!takeRare(bytes, 4)) return (1.0 + static_cast<double>(takeByte(bytes))) / 32.0;
        return takeDouble(bytes);
    case Values::any:
        break;
    }
    return takeDouble(bytes);
}

Array takeMatrix(Bytes& bytes, std::size_t rows, std::size_t cols, Values values) {
    std::vector<double> data(rows * cols);
    for (double& v : data) v = takeValue(bytes, values);
    return testhost::matrix(rows, cols, std::move(data));
}

// Dimensions that only empty arrays may claim: past int32 and uint32.
std::size_t takeHugeDimension(Bytes& bytes) {
    // The other dimension is 0 where these are used for a matrix, so the array claims a huge size
    // but has no elements to store.
    const std::size_t huge[] = {2147483647u, 2147483648u, 4294967295u, 4294967296u, std::size_t{1} << 40};
    return huge[takeBelow(bytes, 5)];
}

// A rows x cols double matrix as asked, or sometimes an array of another
// shape, class or kind, or none at all (an unset struct field).
Array takeArray(Bytes& bytes, std::size_t rows, std::size_t cols, Values values) {
    // Five byte values in six keep the array as asked, which leaves most calls well formed enough
    // to get past the argument checks.
    if (!takeRare(bytes, 6)) return takeMatrix(bytes, rows, cols, values);
    switch (takeBelow(bytes, 16)) {
    // Transposing changes nothing when rows equals cols, so this case may still give the shape
    // asked for.
    case 0: return takeMatrix(bytes, cols, rows, values);
    case 1: return takeMatrix(bytes, rows + 1, cols, values);
    // The guard keeps 0 rows at 0; subtracting 1 from an unsigned 0 would wrap around.
    case 2: return takeMatrix(bytes, rows > 0 ? rows - 1 : 0, cols, values);
    case 3: return takeMatrix(bytes, rows, cols + 1, values);
    case 4: return takeBelow(bytes, 2) == 0 ? testhost::empty(rows, 0) : testhost::empty(0, cols);
    case 5: return testhost::empty(takeHugeDimension(bytes), 0);
    case 6: return testhost::empty(0, takeHugeDimension(bytes));
    case 7: return testhost::sparseMatrix(rows, cols);
    case 8: return testhost::complexMatrix(rows, cols);
    case 9: return testhost::ofClass(Class::singleClass, rows, cols);
    case 10: return testhost::ofClass(Class::int32Class, rows, cols);
    case 11: return testhost::ofClass(Class::logicalClass, rows, cols);
    case 12: return testhost::ofClass(Class::charClass, rows, cols);
    case 13: return testhost::ofClass(Class::cellClass, rows, cols);
    case 14: return testhost::taskList({{testhost::scalar(1), testhost::scalar(1)}});
    default: return nullptr;
    }
}

// The field names of a task list: "X" and "y", sometimes one missing,
// misspelt, reordered or joined by others.
std::vector<std::string> takeFieldNames(Bytes& bytes) {
    if (!takeRare(bytes, 8)) return {"X", "y"};
    switch (takeBelow(bytes, 6)) {
    case 0: return {"y", "X"};
    case 1: return {"X"};
    case 2: return {"y"};
    case 3: return {"x", "y"};
    case 4: return {"w", "X", "Z", "y"};
    default: return {};
    }
}

// Input 1: a struct array of tasks of d columns (labels as training wants
// them, though not always), or sometimes something else entirely.
Array takeTaskList(Bytes& bytes, std::size_t columns) {
    if (takeRare(bytes, 16)) {
        if (takeBelow(bytes, 2) == 0) return testhost::hugeStructArray(takeHugeDimension(bytes));
        Array other = takeArray(bytes, 2, 2, Values::any);
        // takeArray may return null, and a task list is an argument of the call, not a field that
        // can be unset.
        return other != nullptr ? other : testhost::scalar(0);
    }
    const std::vector<std::string> names = takeFieldNames(bytes);
    // The offset makes a spent input (byte 0) give 2 tasks, not none. Byte 3 gives the maximum of
    // 5 and byte 4 wraps to 0. The row count below works alike, with 4 rows for byte 0.
    const std::size_t taskCount = (takeByte(bytes) + 2) % (maxTasks + 1);
    std::vector<std::vector<Array>> elements(taskCount);
    for (auto& element : elements) {
        const std::size_t rows = (takeByte(bytes) + 4) % (maxRows + 1);
        // Now and then a task is drawn with its own width, so the tasks of a list can disagree in
        // columns.
        const std::size_t cols = takeRare(bytes, 8) ? takeBelow(bytes, maxColumns + 1) : columns;
        // Values are pushed in the order of the names, so they stay matched to their fields even
        // when the names are reordered.
        for (const std::string& name : names) {
            if (name == "X") {
                element.push_back(takeArray(bytes, rows, cols, Values::any));
            } else if (name == "y") {
                element.push_back(takeArray(bytes, rows, 1, Values::labels));
            } else {
                element.push_back(takeArray(bytes, 1, 1, Values::any));
            }
        }
    }
    return testhost::structArray(names, elements);
}

// Inputs 2 to 5: type flags, widths, mu and C.
void takeParameters(Bytes& bytes, std::vector<Array>& inputs) {
    // Flags and widths have two entries, mu and C one; a rare draw picks another length, 0
    // included.
    inputs.push_back(takeArray(bytes, 1, takeRare(bytes, 8) ? takeBelow(bytes, 4) : 2, Values::flags));
    inputs.push_back(takeArray(bytes, 1, takeRare(bytes, 8) ? takeBelow(bytes, 4) : 2, Values::positive));
    inputs.push_back(takeArray(bytes, 1, takeRare(bytes, 8) ? takeBelow(bytes, 3) : 1, Values::positive));
    inputs.push_back(takeArray(bytes, 1, takeRare(bytes, 8) ? takeBelow(bytes, 3) : 1, Values::positive));
}

// Sometimes fewer or more inputs than the module takes (an unset input is a
// null slot the host never passes, so extra ones are scalars).
void takeInputCount(Bytes& bytes, std::vector<Array>& inputs) {
    if (!takeRare(bytes, 16)) return;
    // Gives 0 to 12, so a prediction call, which takes 11 inputs, can also get one too many. The
    // draw may equal the present count and change nothing.
    const std::size_t count = takeBelow(bytes, 13);
    while (inputs.size() > count) inputs.pop_back();
    while (inputs.size() < count) inputs.push_back(testhost::scalar(1));
}

// Null inputs stand for what the host never passes; make them real arrays.
void fillNulls(std::vector<Array>& inputs) {
    for (Array& input : inputs) {
        if (input == nullptr) input = testhost::empty(0, 0);
    }
}

void takeHostBehaviour(Bytes& bytes, Call& call) {
    // Refuses one of the first 48 requests, counted from 1; 0 refuses none.
    call.failAt = takeRare(bytes, 8) ? 1 + takeBelow(bytes, 48) : 0;
    if (takeRare(bytes, 8)) call.interruptAtPoll = 1 + takeBelow(bytes, 64);
}

// Changes some of inputs 6 to 11: another array in place of one, or one
// element of one set to any value.
bool takeModelChanges(Bytes& bytes, std::vector<Array>& inputs) {
    // Returns true when nothing was drawn to change. All 11 inputs must be present, since the
    // index below reaches 10. One input can be picked more than once.
    const std::size_t changes = takeRare(bytes, 4) ? 1 + takeBelow(bytes, 3) : 0;
    for (std::size_t c = 0; c < changes; ++c) {
        Array& input = inputs[5 + takeBelow(bytes, 6)];
        if (takeBelow(bytes, 2) == 0 || input == nullptr || input->data.empty() ||
            input->arrayClass != Class::doubleClass) {
            input = takeArray(bytes, takeBelow(bytes, 5), takeBelow(bytes, 4), Values::any);
        } else {
            // The array may be shared with the training call's results, so the element is changed
            // in a copy; writing in place would alter those too.
            auto copy = std::make_shared<mxArray>(*input);
            copy->data[takeBelow(bytes, 256) % copy->data.size()] = takeDouble(bytes);
            input = copy;
        }
    }
    return changes == 0;
}

}  // namespace

Call takeTrainingCall(Bytes& bytes) {
    Call call;
    // Six outputs is the normal request; the rare draw covers 0 to 8.
    call.nlhs = takeRare(bytes, 16) ? static_cast<int>(takeBelow(bytes, 9)) : 6;
    call.inputs.push_back(takeTaskList(bytes, (takeByte(bytes) + 2) % (maxColumns + 1)));
    takeParameters(bytes, call.inputs);
    takeInputCount(bytes, call.inputs);
    fillNulls(call.inputs);
    takeHostBehaviour(bytes, call);
    return call;
}

// Starts from an existing training call and copies it, so the fast module sees the same tasks and
// parameters. It may add the seventh output and an options struct as sixth input.
Call takeFastTrainingCall(Bytes& bytes, const Call& training) {
    static const char* const names[] = {"tolerance", "cacheMB", "threads", "shrinking", "maxIterations", "X"};
    Call call = training;
    if (call.nlhs == 6 && takeBelow(bytes, 2) == 0) call.nlhs = 7;
    // An input list of another length is left alone, because the struct would then not land in
    // sixth place.
    if (call.inputs.size() != 5 || takeBelow(bytes, 2) == 0) return call;
    std::vector<std::string> fields;
    std::vector<Array> values;
    const std::size_t count = takeBelow(bytes, 4);
    for (std::size_t f = 0; f < count; ++f) {
        const std::string name = names[takeBelow(bytes, 6)];
        // Struct field names must be unique, so a repeated draw is dropped and the struct ends up
        // with fewer fields than count.
        if (std::find(fields.begin(), fields.end(), name) != fields.end()) continue;
        fields.push_back(name);
        values.push_back(takeRare(bytes, 4) ? takeArray(bytes, 1, 1, Values::any)
                                            : testhost::scalar(static_cast<double>(takeBelow(bytes, 4))));
    }
    call.inputs.push_back(testhost::structArray(fields, {values}));
    return call;
}

Call takePredictionCall(Bytes& bytes) {
    Call call;
    call.nlhs = takeRare(bytes, 8) ? static_cast<int>(takeBelow(bytes, 4)) : 2;
    const std::size_t columns = (takeByte(bytes) + 2) % (maxColumns + 1);
    call.inputs.push_back(takeTaskList(bytes, columns));
    takeParameters(bytes, call.inputs);
    const std::size_t supportCount = takeBelow(bytes, 6);
    // The model's task count is drawn apart from the task list, so the two often disagree.
    const std::size_t taskCount = 1 + takeBelow(bytes, maxTasks);
    std::vector<double> taskIds(supportCount);
    // Ids normally lie in 1 to taskCount, which matches the bias array below; the rare draw can
    // fall outside it or not be whole.
    for (double& id : taskIds) id = takeRare(bytes, 8) ? takeDouble(bytes) : 1.0 + takeBelow(bytes, taskCount);
    call.inputs.push_back(takeArray(bytes, supportCount, 1, Values::positive));
    call.inputs.push_back(testhost::column(taskIds));
    call.inputs.push_back(takeArray(bytes, taskCount, 1, Values::any));
    call.inputs.push_back(takeArray(bytes, supportCount, columns, Values::any));
    call.inputs.push_back(takeArray(bytes, supportCount, 1, Values::labels));
    call.inputs.push_back(testhost::scalar(takeRare(bytes, 8) ? takeDouble(bytes) : static_cast<double>(supportCount)));
    takeModelChanges(bytes, call.inputs);
    takeInputCount(bytes, call.inputs);
    fillNulls(call.inputs);
    takeHostBehaviour(bytes, call);
    return call;
}

// Feeds a training call's outputs back as a model. The flag unchanged ends up true only if the
// inputs and outputs were passed on as they were, which is the case in which a prediction must be
// accepted. The training inputs and outputs together should number 11.
Call takePredictionAfter(Bytes& bytes, const Call& training, const std::vector<Array>& outputs, bool& unchanged) {
    Call call;
    call.nlhs = 2;
    call.inputs = training.inputs;
    unchanged = true;
    if (takeRare(bytes, 4)) {
        // Other test tasks: as wide as the training tasks or not.
        call.inputs[0] = takeTaskList(bytes, takeBelow(bytes, maxColumns + 1));
        unchanged = false;
    }
    if (takeRare(bytes, 8)) {
        // Keeps the task list and draws inputs 2 to 5 anew, so the model inputs still start at the
        // sixth place.
        call.inputs.resize(1);
        takeParameters(bytes, call.inputs);
        unchanged = false;
    }
    call.inputs.insert(call.inputs.end(), outputs.begin(), outputs.end());
    // The call stands on the left of && so that it runs even when unchanged is already false; the
    // other way round it would be skipped and its bytes left unread.
    unchanged = takeModelChanges(bytes, call.inputs) && unchanged;
    if (takeRare(bytes, 16)) {
        call.nlhs = static_cast<int>(takeBelow(bytes, 4));
        unchanged = false;
    }
    takeInputCount(bytes, call.inputs);
    fillNulls(call.inputs);
    takeHostBehaviour(bytes, call);
    // A changed input count or a planned refusal can make the call fail for its own reasons, so
    // either one withdraws the promise. A planned interrupt does not.
    unchanged = unchanged && call.inputs.size() == 11 && call.failAt == 0;
    return call;
}

}  // namespace quorvel::fuzz
