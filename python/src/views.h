// Read-only views of the caller's arrays as NumPy lays them out: a data
// pointer, a shape and strides counted in elements (any sign, zero for a
// broadcast axis). The binding's entries read the caller's memory through
// these in place; nothing here knows Python.
#pragma once

#include <cstdint>

namespace quorvel::python {

struct MatrixView {
    const double* data = nullptr;
    int64_t rows = 0;
    int64_t cols = 0;
    int64_t rowStride = 0;  // elements from (r, c) to (r + 1, c)
    int64_t colStride = 0;  // elements from (r, c) to (r, c + 1)
    double at(int64_t r, int64_t c) const { return data[r * rowStride + c * colStride]; }
    // Element (r, c) at r + c * rows: the core's column-major task layout.
    bool columnMajor() const { return (rows <= 1 || rowStride == 1) && (cols <= 1 || colStride == rows); }
    // Each row's cols elements contiguous.
    bool rowsContiguous() const { return cols <= 1 || colStride == 1; }
};

template <typename T>
struct VectorView {
    const T* data = nullptr;
    int64_t length = 0;
    int64_t stride = 0;  // elements from i to i + 1
    T at(int64_t i) const { return data[i * stride]; }
};

}  // namespace quorvel::python
