/*
 * Plays the part of MATLAB or Octave during one gateway call. The harness resets a shared call
 * state, runs the entry point, and turns a raised error, the memory ledger and the output slots
 * into a result. While the gateway runs, the C functions at the end work on that same state:
 * allocations enter and leave the ledger, created matrices are owned by the host, and the error
 * functions throw to unwind to the harness. Since there is one state, a call must end before the
 * next begins.
 */
#include "host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace quorvel::testhost {

namespace {

// A host error raised by mexErrMsgTxt or mexErrMsgIdAndTxt; the harness
// catches it at the call's end as MATLAB and Octave do.
struct HostError {
    std::string message;
    std::string identifier;  // empty for mexErrMsgTxt
};

// State of the one call in progress (the gateways are not re-entrant).
struct CallState {
    // Compared with request numbers, which start at 1, so the default of 0 refuses nothing.
    std::size_t failAt = 0;
    std::vector<Request> requests;
    std::vector<std::size_t> releases;
    std::map<void*, std::size_t> outstanding;  // block -> 1-based request number
    std::size_t foreignFrees = 0;
    // Owns each matrix a gateway creates until the call ends or mxSetField moves it into a struct;
    // the gateway gets raw pointers only.
    std::vector<std::unique_ptr<mxArray>> created;
};

CallState current;

Array makeArray(mxArray::Class arrayClass, std::size_t rows, std::size_t cols) {
    auto array = std::make_shared<mxArray>();
    array->arrayClass = arrayClass;
    array->rows = rows;
    array->cols = cols;
    array->data.assign(rows * cols, 0.0);
    return array;
}

}  // namespace

Array matrix(std::size_t rows, std::size_t cols, std::vector<double> columnMajor) {
    Array array = makeArray(mxArray::Class::doubleClass, rows, cols);
    // Replaces the zeros from makeArray. The resize keeps the storage at rows * cols, so matrix(2,
    // 2, {1, 2, 3}) holds 1, 2, 3, 0.
    array->data = std::move(columnMajor);
    array->data.resize(rows * cols);
    return array;
}

Array column(std::vector<double> values) {
    // Taken before the move, after which the vector's length can no longer be relied on.
    const std::size_t n = values.size();
    return matrix(n, 1, std::move(values));
}

Array row(std::vector<double> values) {
    const std::size_t n = values.size();
    return matrix(1, n, std::move(values));
}

Array scalar(double value) { return matrix(1, 1, {value}); }

// Leaves the storage empty whatever the dimensions, so a shape such as 2^31 x 0 costs no memory
// and mxGetPr returns null for it.
Array empty(std::size_t rows, std::size_t cols) {
    auto array = std::make_shared<mxArray>();
    array->rows = rows;
    array->cols = cols;
    return array;
}

Array ofClass(mxArray::Class arrayClass, std::size_t rows, std::size_t cols) {
    return makeArray(arrayClass, rows, cols);
}

// The flag goes to the start of the one double in storage, where mxGetLogicals reads it.
Array logicalScalar(bool value) {
    Array array = makeArray(mxArray::Class::logicalClass, 1, 1);
    *reinterpret_cast<mxLogical*>(array->data.data()) = value;
    return array;
}

Array complexMatrix(std::size_t rows, std::size_t cols) {
    Array array = makeArray(mxArray::Class::doubleClass, rows, cols);
    array->complex = true;
    return array;
}

Array sparseMatrix(std::size_t rows, std::size_t cols) {
    Array array = makeArray(mxArray::Class::doubleClass, rows, cols);
    array->sparse = true;
    return array;
}

Array structArray(const std::vector<std::string>& names, const std::vector<std::vector<Array>>& values) {
    auto array = std::make_shared<mxArray>();
    array->arrayClass = mxArray::Class::structClass;
    array->rows = 1;
    array->cols = values.size();
    array->fieldNames = names;
    for (const auto& element : values) {
        for (std::size_t f = 0; f < names.size(); ++f) {
            // A short element is filled up with null, so each element takes names.size() places
            // and the index formula in mxGetField holds.
            array->fieldValues.push_back(f < element.size() ? element[f] : nullptr);
        }
    }
    return array;
}

Array hugeStructArray(std::size_t count) {
    Array array = structArray({"X", "y"}, {});
    // Only the claimed size grows. With no field values stored, mxGetField returns null at every
    // index.
    array->cols = count;
    return array;
}

Array taskList(const std::vector<Task>& tasks) {
    std::vector<std::vector<Array>> values;
    for (const Task& task : tasks) values.push_back({task.X, task.y});
    return structArray({"X", "y"}, values);
}

CallResult call(Entry entry, int nlhs, const std::vector<Array>& inputs, std::size_t failAt) {
    current = CallState{};
    current.failAt = failAt;
    std::vector<const mxArray*> prhs;
    for (const Array& input : inputs) prhs.push_back(input.get());
    // Room for more outputs than requested, so that a write past the
    // requested ones is seen instead of corrupting memory.
    const std::size_t slots = static_cast<std::size_t>(std::max(nlhs, 1));
    std::vector<mxArray*> plhs(slots + 8, nullptr);

    CallResult result;
    try {
        entry(nlhs, plhs.data(), static_cast<int>(prhs.size()), prhs.data());
    } catch (const HostError& error) {
        result.failed = true;
        result.message = error.message;
        result.identifier = error.identifier;
    } catch (...) {
        result.foreignException = true;
    }
    // Copied before the clean-up below empties the ledger, so outstanding counts the blocks that
    // the gateway itself left unreleased.
    result.requests = current.requests;
    result.releases = current.releases;
    result.outstanding = current.outstanding.size();
    result.foreignFrees = current.foreignFrees;
    for (std::size_t k = slots; k < plhs.size(); ++k) result.wroteBeyondOutputs |= plhs[k] != nullptr;

    // The host reclaims what the call still holds ...
    for (auto& [block, number] : current.outstanding) std::free(block);
    current.outstanding.clear();
    // ... and hands the stored outputs to the caller only after a success.
    result.outputs.resize(slots);
    for (auto& created : current.created) {
        // Only the requested slots are searched, so a matrix stored beyond them counts as stray.
        // After an error a stored matrix is neither handed out nor counted, and clear() destroys
        // it. A matrix stored in two slots is handed out in the first one.
        const auto slot = std::find(plhs.begin(), plhs.begin() + static_cast<std::ptrdiff_t>(slots), created.get());
        const bool stored = slot != plhs.begin() + static_cast<std::ptrdiff_t>(slots);
        if (stored && !result.failed && !result.foreignException) {
            result.outputs[static_cast<std::size_t>(slot - plhs.begin())] = Array(created.release());
        } else if (!stored) {
            ++result.strayMatrices;
        }
    }
    current.created.clear();
    return result;
}

}  // namespace quorvel::testhost

using quorvel::testhost::current;

extern "C" {

bool mxIsStruct(const mxArray* array) { return array->arrayClass == mxArray::Class::structClass; }
bool mxIsDouble(const mxArray* array) { return array->arrayClass == mxArray::Class::doubleClass; }
bool mxIsComplex(const mxArray* array) { return array->complex; }
bool mxIsSparse(const mxArray* array) { return array->sparse; }
std::size_t mxGetNumberOfElements(const mxArray* array) { return array->rows * array->cols; }
std::size_t mxGetM(const mxArray* array) { return array->rows; }
std::size_t mxGetN(const mxArray* array) { return array->cols; }
// The test host's arrays are all matrices.
mwSize mxGetNumberOfDimensions(const mxArray*) { return 2; }

// Empty matrices have no data pointer, as in MATLAB: a gateway must not
// touch their elements.
double* mxGetPr(const mxArray* array) {
    auto* mutableArray = const_cast<mxArray*>(array);
    return mutableArray->data.empty() ? nullptr : mutableArray->data.data();
}

mxArray* mxGetField(const mxArray* array, mwIndex index, const char* name) {
    if (array->arrayClass != mxArray::Class::structClass) return nullptr;
    const auto& names = array->fieldNames;
    const auto field = std::find(names.begin(), names.end(), name);
    if (field == names.end()) return nullptr;
    // Values lie element by element: with fields X and y, field y at index 1 is at 1 * 2 + 1 = 3.
    const std::size_t position = index * names.size() + static_cast<std::size_t>(field - names.begin());
    if (position >= array->fieldValues.size()) return nullptr;
    return array->fieldValues[position].get();
}

mxArray* mxCreateDoubleMatrix(mwSize rows, mwSize cols, mxComplexity complexity) {
    auto array = std::make_unique<mxArray>();
    array->rows = rows;
    array->cols = cols;
    array->complex = complexity == mxCOMPLEX;
    array->data.assign(rows * cols, 0.0);
    // The call state takes ownership. The matrix itself does not move when the vector grows, so
    // the returned pointer stays valid.
    current.created.push_back(std::move(array));
    return current.created.back().get();
}

bool mxIsLogical(const mxArray* array) { return array->arrayClass == mxArray::Class::logicalClass; }

// A logical array's raw storage holds one mxLogical per element at its start.
mxLogical* mxGetLogicals(const mxArray* array) {
    auto* mutableArray = const_cast<mxArray*>(array);
    return mutableArray->data.empty() ? nullptr : reinterpret_cast<mxLogical*>(mutableArray->data.data());
}

int mxGetNumberOfFields(const mxArray* array) { return static_cast<int>(array->fieldNames.size()); }

const char* mxGetFieldNameByNumber(const mxArray* array, int number) {
    if (number < 0 || static_cast<std::size_t>(number) >= array->fieldNames.size()) return nullptr;
    return array->fieldNames[static_cast<std::size_t>(number)].c_str();
}

mxArray* mxCreateStructMatrix(mwSize rows, mwSize cols, int fieldCount, const char** names) {
    auto array = std::make_unique<mxArray>();
    array->arrayClass = mxArray::Class::structClass;
    array->rows = rows;
    array->cols = cols;
    for (int f = 0; f < fieldCount; ++f) array->fieldNames.emplace_back(names[f]);
    // Each field starts as null, and mxGetField returns null for it until mxSetField has filled
    // it.
    array->fieldValues.resize(rows * cols * array->fieldNames.size());
    current.created.push_back(std::move(array));
    return current.created.back().get();
}

void mxSetField(mxArray* array, mwIndex index, const char* name, mxArray* value) {
    const auto& names = array->fieldNames;
    const auto field = std::find(names.begin(), names.end(), name);
    const auto owned = std::find_if(current.created.begin(), current.created.end(),
                                    [value](const std::unique_ptr<mxArray>& a) { return a.get() == value; });
    // An unknown field name or a value that this call does not own changes nothing. With an
    // unknown name the value stays in the list and counts as stray at the end.
    if (field == names.end() || owned == current.created.end()) return;
    const std::size_t position = index * names.size() + static_cast<std::size_t>(field - names.begin());
    // Ownership moves from the list to the struct, and the emptied entry is then erased, so the
    // matrix has one owner and the harness no longer meets it as a matrix of its own.
    array->fieldValues.at(position) = quorvel::testhost::Array(owned->release());
    current.created.erase(owned);
}

void* mxCalloc(std::size_t count, std::size_t width) {
    // Recorded before the refusal test, so the refused request is counted as well: with failAt 3
    // the list holds three entries when null is returned.
    current.requests.push_back({count, width});
    const std::size_t number = current.requests.size();
    if (number == current.failAt) return nullptr;
    // A zero-sized request still gets a block of its own, as the hosts give.
    void* block = std::calloc(count == 0 ? 1 : count, width == 0 ? 1 : width);
    if (block != nullptr) current.outstanding[block] = number;
    return block;
}

void mxFree(void* block) {
    if (block == nullptr) return;
    const auto entry = current.outstanding.find(block);
    if (entry == current.outstanding.end()) {
        ++current.foreignFrees;  // never freed: it is not ours to free
        return;
    }
    // The number is read before the erase, which invalidates the iterator.
    current.releases.push_back(entry->second);
    current.outstanding.erase(entry);
    std::free(block);
}

// The exception runs the destructors between here and the harness, so blocks they release have
// left the ledger before it is counted.
void mexErrMsgTxt(const char* message) { throw quorvel::testhost::HostError{message, ""}; }

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
    // vsnprintf cuts longer text to 1023 characters and a terminator. HostError copies the message
    // into a string, so nothing refers to this buffer after the throw.
    char message[1024];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    throw quorvel::testhost::HostError{message, identifier};
}

}  // extern "C"
