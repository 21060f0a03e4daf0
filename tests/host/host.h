// A minimal MEX host for tests: our own array type behind the calls in
// mex.h, an allocator that can refuse the k-th request and keeps a ledger of
// the blocks still out, and a call harness that runs one gateway call the
// way MATLAB and Octave do (an error unwinds the call; the host reclaims its
// working memory and drops the matrices it created).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "mex.h"

// The host's array: a full or claimed-sparse/complex numeric matrix, a
// non-double class, or a struct array. Dimensions may exceed the storage
// only for empty matrices (e.g. 2^31 x 0), so limits can be tested cheaply.
struct mxArray {
    enum class Class { doubleClass, singleClass, int32Class, logicalClass, charClass, cellClass, structClass };
    Class arrayClass = Class::doubleClass;
    std::size_t rows = 0;
    std::size_t cols = 0;
    bool complex = false;
    bool sparse = false;
    std::vector<double> data;  // column-major values; for other classes raw storage of the same size
    std::vector<std::string> fieldNames;
    std::vector<std::shared_ptr<mxArray>> fieldValues;  // element e, field f at e * fieldNames.size() + f
};

namespace quorvel::testhost {

using Array = std::shared_ptr<mxArray>;

// Column-major values of a rows x cols double matrix.
Array matrix(std::size_t rows, std::size_t cols, std::vector<double> columnMajor);
Array column(std::vector<double> values);
Array row(std::vector<double> values);
Array scalar(double value);
// A double matrix with no elements of any shape (rows or cols 0).
Array empty(std::size_t rows, std::size_t cols);
// A rows x cols array of another class, or a complex/sparse double one.
Array ofClass(mxArray::Class arrayClass, std::size_t rows, std::size_t cols);
Array logicalScalar(bool value);
Array complexMatrix(std::size_t rows, std::size_t cols);
Array sparseMatrix(std::size_t rows, std::size_t cols);
// A 1 x T struct array; element e holds values[e][f] in field names[f]
// (null leaves the field unset, as MATLAB allows).
Array structArray(const std::vector<std::string>& names, const std::vector<std::vector<Array>>& values);
// A struct array that claims count elements but stores none.
Array hugeStructArray(std::size_t count);

struct Task {
    Array X;
    Array y;
};
// The task list of input 1: fields "X" and "y".
Array taskList(const std::vector<Task>& tasks);

// One working-memory request: count elements of width bytes.
struct Request {
    std::size_t count;
    std::size_t width;
    bool operator==(const Request&) const = default;
};

struct CallResult {
    bool failed = false;        // the call raised a host error
    std::string message;        // the error's message
    std::string identifier;     // and its identifier (empty when raised without one)
    bool foreignException = false;  // something other than a host error left mexFunction
    std::vector<Array> outputs;     // one slot per requested output (at least one); null where not stored
    bool wroteBeyondOutputs = false;  // a slot past the requested outputs was written
    std::size_t strayMatrices = 0;    // matrices created but not stored as outputs
    std::vector<Request> requests;    // every mxCalloc request, in order
    std::vector<std::size_t> releases;  // 1-based request numbers, in the order mxFree got them
    std::size_t outstanding = 0;        // blocks still out when mexFunction returned or raised
    std::size_t foreignFrees = 0;       // mxFree calls with a pointer the host never gave out
};

using Entry = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Runs one call with the given inputs and number of requested outputs.
// failAt = k refuses the k-th mxCalloc request (1-based); 0 refuses none.
CallResult call(Entry entry, int nlhs, const std::vector<Array>& inputs, std::size_t failAt = 0);

}  // namespace quorvel::testhost
