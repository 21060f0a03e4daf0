// Many kernel values at once, each bit-identical to kernelValue.
//
// A kernel value is a running sum over the features (a dot product, or a
// squared distance that the Gaussian kernel then puts through exp). The sum
// of one value must run in ascending feature order from 0.0, but the sums of
// different pairs are independent: here one row is compared with several
// rows side by side, each pair in a lane of its own (four lanes per AVX2
// register, where the processor has AVX2), every lane adding its products
// in ascending feature order, with no fused multiply-add. exp is then
// applied value by value with the C library's exp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel_setup.h"

namespace quorvel {

// Which operand of kernelValue(a, b) the fixed row is. The values do not
// depend on it, except for the NaN that a pair of NaN features yields:
// IEEE arithmetic passes on the first operand's, so every caller keeps the
// operand order of its literal form.
enum class FixedRow { first, second };

// The raw sums a kernel of a KernelSetup needs: the dot product (linear) or
// the squared distance (Gaussian) of the two rows.
struct RawSums {
    double* dot = nullptr;       // filled when not null
    double* distance = nullptr;  // filled when not null
    double* selfDot = nullptr;   // the other row with itself, when not null
    double* selfDistance = nullptr;
};

// For j < count, with b = rows[indices[j]] and (a, b) = (fixed, b) or
// (b, fixed) as order says: out.dot[j] = sum of a[m] * b[m] and
// out.distance[j] = sum of (a[m] - b[m])^2 over m = 0 .. d - 1, in ascending
// order from 0.0, and selfDot, selfDistance the same sums of b with itself.
// Each value is bit-identical to the loop of kernelValue.
void rawSums(FixedRow order, const double* fixed, const double* const* rows, const int32_t* indices, int32_t count,
             int32_t d, const RawSums& out);

// Up to maxFixedRows fixed rows against the same rows at once: out[f] as
// rawSums(order, fixed[f], rows, indices, count, d, out[f]) fills it, bit
// for bit, each row of the batch loaded once for all of them. The sums
// wanted are out[0]'s, the same for every f; the self sums only with one
// fixed row.
constexpr int32_t maxFixedRows = 4;
void rawSumsOfRows(FixedRow order, const double* const* fixed, int32_t fixedCount, const double* const* rows,
                   const int32_t* indices, int32_t count, int32_t d, const RawSums* out);

// Rows packed for many fixed rows: the rows indices[0 .. count - 1] in
// groups of four, each group feature by feature with the four rows'
// values side by side (packed[(g d + m) 4 + l] = feature m of row 4 g + l;
// a last group of fewer rows repeats its last row). The sums over a
// packed tile skip the transposition that rawSumsOfRows does for every
// fixed row; a tile reused for many fixed rows is packed once.
constexpr int32_t packedLanes = 4;
inline std::size_t packedSize(int32_t count, int32_t d) {
    return static_cast<std::size_t>((count + packedLanes - 1) / packedLanes) * packedLanes * static_cast<std::size_t>(d);
}
void packRows(const double* const* rows, const int32_t* indices, int32_t count, int32_t d, double* packed);
// out[f].dot and out[f].distance (those not null, the same for every f) as
// rawSumsOfRows fills them for the rows packed in packed, bit for bit.
void rawSumsOfPacked(FixedRow order, const double* const* fixed, int32_t fixedCount, const double* packed,
                     int32_t count, int32_t d, const RawSums* out);

// The kernel value from the raw sum its kind needs: the dot product
// itself, or exp((distance * -0.5) / (width * width)).
inline bool isLinear(const KernelSpec& kernelSpec) { return kernelSpec.kernelType == 0; }
double kernelFromRaw(const KernelSpec& kernelSpec, double dot, double distance);
// The same from entry j of the sums rawSums filled (only the one read).
inline double kernelAt(const KernelSpec& kernelSpec, const double* dot, const double* distance, int32_t j) {
    return isLinear(kernelSpec) ? dot[j] : kernelFromRaw(kernelSpec, 0.0, distance[j]);
}
// Entries from .. to - 1 of the kernel values from the sums rawSums filled:
// the dot products themselves, or their exps written into values.
const double* kernelValues(const KernelSpec& kernelSpec, const double* dot, const double* distance, int32_t from,
                           int32_t to, double* values);

// How the two kernels of a setup relate, so that what they share is
// computed once.
struct KernelPlan {
    bool needDot = false;       // one of the kernels is linear
    bool needDistance = false;  // one of the kernels is Gaussian
    bool sameValues = false;    // Kt(a, b) is Ks(a, b) bit for bit for all rows
};
KernelPlan planKernels(const KernelSetup& kernels);

// The vector unit in use. The modules leave the choice to the processor;
// tests and benchmarks may force the portable path to compare the two.
enum class KernelPath { portable, avx2 };
KernelPath kernelPath();
// Chooses a path (avx2 only if the processor has it); returns the one in use.
KernelPath useKernelPath(KernelPath path);

}  // namespace quorvel
