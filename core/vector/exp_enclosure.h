// A fast exp with a known distance from the C library's, for enclosures
// and for the fast solver's kernel values.
//
// The solver and prediction may skip an exact decision value when its
// outcome is settled for every value in an interval that surely holds it
// (the value itself is never replaced). For Gaussian kernels that interval
// needs the kernel values only to within a known error, which a short
// polynomial gives in vector registers at a fraction of an exp's cost.
//
// approxExps satisfies, for every argument a <= 0 (including -Inf):
//     |approxExps(a) - exp(a)| <= expEnclosureError * approxExps(a) + expEnclosureFloor
// where exp is the C library's exp. Its own error is below 2^-45 relative
// (range reduction by ln 2, a degree-11 Taylor polynomial on
// |r| <= ln 2 / 2, whose remainder is below 1.5e-14, and a few roundings);
// the allowance assumes the library's exp within 2^-42 of the true one,
// a thousand times what any C library guarantees (glibc: under 1 ulp).
// Below -700 it returns 0, where exp is below 1e-304. NaN and positive
// arguments give NaN, so that an enclosure built on them is refused.
// exp_enclosure_test.cpp checks the inequality with a margin of 16.
//
// Its value is a fixed sequence of IEEE operations (no fused multiply-add,
// no library call), the same in the AVX2 lanes and in the portable loop, so
// it gives the same bits on every machine and either path: the fast
// solver's Gaussian kernel values are built on it for that reason.
#pragma once

#include <cstdint>

namespace quorvel {

constexpr double expEnclosureError = 0x1p-40;
constexpr double expEnclosureFloor = 1e-300;

// out[j] for args[j], j < count; out may be args.
void approxExps(const double* args, int32_t count, double* out);

// Four running sums of terms and of their sizes, in any order (lane j % 4
// for term j), as an enclosure needs them.
struct TermSums {
    double value[4] = {0.0, 0.0, 0.0, 0.0};
    double size[4] = {0.0, 0.0, 0.0, 0.0};
    double totalValue() const { return (value[0] + value[1]) + (value[2] + value[3]); }
    double totalSize() const { return (size[0] + size[1]) + (size[2] + size[3]); }
};

// Adds, for j in from .. to - 1, the terms K_j * weights[j] with the
// approximate Gaussian kernel value K_j = approxExps((distance[j] * -0.5) /
// scale), its argument formed exactly as the kernel's own.
void addApproxKernelTerms(const double* distance, double scale, const double* weights, int32_t from, int32_t to,
                          TermSums& sums);

}  // namespace quorvel
