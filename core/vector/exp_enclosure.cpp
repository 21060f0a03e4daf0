#include "exp_enclosure.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "kernel_batch.h"

#if (defined(__GNUC__) || defined(__clang__)) && !defined(_MSC_VER) && (defined(__x86_64__) || defined(__i386__))
#define QUORVEL_AVX2 1
#include <immintrin.h>
#endif

namespace quorvel {

namespace {

constexpr double lowest = -700.0;
constexpr double inverseLn2 = 1.4426950408889634;
// ln 2 in two parts; the first has its last 11 bits zero, so k * ln2High
// is exact for |k| < 2048.
constexpr double ln2High = 0x1.62e42fefa3800p-1;
constexpr double ln2Low = 0x1.ef35793c76730p-45;
// 1 / n! for n = 11 down to 0.
constexpr double taylor[12] = {1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0,
                               1.0 / 5040.0,     1.0 / 720.0,     1.0 / 120.0,    1.0 / 24.0,
                               1.0 / 6.0,        0.5,             1.0,            1.0};

double approxExp(double a) {
    if (!(a <= 0.0)) return std::numeric_limits<double>::quiet_NaN();
    if (a < lowest) return 0.0;
    const double k = std::nearbyint(a * inverseLn2);
    const double r = (a - k * ln2High) - k * ln2Low;
    // Estrin's order, operation for operation as the AVX2 lanes evaluate
    // it (estrin below), so that the two paths give the same bits.
    auto pair = [&](int n) { return taylor[11 - n] + taylor[10 - n] * r; };
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double r8 = r4 * r4;
    const double q03 = pair(0) + pair(2) * r2;
    const double q47 = pair(4) + pair(6) * r2;
    const double q811 = pair(8) + pair(10) * r2;
    const double p = (q03 + q47 * r4) + q811 * r8;
    // 2^k from its exponent bits: k lies in [-1010, 0], so it is normal.
    const uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(k) + 1023) << 52;
    double scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

#ifdef QUORVEL_AVX2
// Four values in each register: the reduced argument x, k, the polynomial
// p, and which lanes lie in range or below it.
struct Exp4 {
    __m256d in, below, x, k, p;
};

__attribute__((target("avx2"))) inline void startExp(Exp4& e, const double* args) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d floorArg = _mm256_set1_pd(lowest);
    const __m256d a = _mm256_loadu_pd(args);
    e.in = _mm256_and_pd(_mm256_cmp_pd(a, floorArg, _CMP_GE_OQ), _mm256_cmp_pd(a, zero, _CMP_LE_OQ));
    e.below = _mm256_cmp_pd(a, floorArg, _CMP_LT_OQ);
    e.x = _mm256_blendv_pd(zero, a, e.in);  // keeps the arithmetic finite
    e.k = _mm256_round_pd(_mm256_mul_pd(e.x, _mm256_set1_pd(inverseLn2)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    e.x = _mm256_sub_pd(_mm256_sub_pd(e.x, _mm256_mul_pd(e.k, _mm256_set1_pd(ln2High))),
                        _mm256_mul_pd(e.k, _mm256_set1_pd(ln2Low)));
}

// c_n + c_{n+1} r, where c_n, the coefficient of r^n, is taylor[11 - n].
__attribute__((target("avx2"))) inline __m256d termPair(int n, __m256d r) {
    return _mm256_add_pd(_mm256_set1_pd(taylor[11 - n]), _mm256_mul_pd(_mm256_set1_pd(taylor[10 - n]), r));
}

// The same polynomial in Estrin's order: pairs, then pairs of pairs, so
// that its dependent steps are four deep instead of eleven.
__attribute__((target("avx2"))) inline void estrin(Exp4& e) {
    const __m256d r = e.x;
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d r4 = _mm256_mul_pd(r2, r2);
    const __m256d r8 = _mm256_mul_pd(r4, r4);
    const __m256d p01 = termPair(0, r), p23 = termPair(2, r), p45 = termPair(4, r), p67 = termPair(6, r),
                  p89 = termPair(8, r), p1011 = termPair(10, r);
    const __m256d q03 = _mm256_add_pd(p01, _mm256_mul_pd(p23, r2));
    const __m256d q47 = _mm256_add_pd(p45, _mm256_mul_pd(p67, r2));
    const __m256d q811 = _mm256_add_pd(p89, _mm256_mul_pd(p1011, r2));
    e.p = _mm256_add_pd(_mm256_add_pd(q03, _mm256_mul_pd(q47, r4)), _mm256_mul_pd(q811, r8));
}

__attribute__((target("avx2"))) inline __m256d expValue(const Exp4& e) {
    const __m256i bits = _mm256_slli_epi64(
        _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(e.k)), _mm256_set1_epi64x(1023)), 52);
    const __m256d v = _mm256_mul_pd(e.p, _mm256_castsi256_pd(bits));
    const __m256d outside = _mm256_blendv_pd(_mm256_set1_pd(std::numeric_limits<double>::quiet_NaN()),
                                             _mm256_setzero_pd(), e.below);
    return _mm256_blendv_pd(outside, v, e.in);
}

// The kernel terms sixteen at a time, four registers side by side to keep
// the multipliers and adders busy: arguments (an exact division, as the
// kernel's own), approximate exps, products, and the lanes' sums of the
// terms and of their sizes.
__attribute__((target("avx2"))) void avx2Terms(const double* distance, double scale, const double* weights,
                                               int32_t from, int32_t to, TermSums& sums) {
    const __m256d factor = _mm256_set1_pd(gaussianExponentFactor);
    const __m256d divisor = _mm256_set1_pd(scale);
    const __m256d signBit = _mm256_set1_pd(-0.0);
    __m256d value = _mm256_loadu_pd(sums.value), size = _mm256_loadu_pd(sums.size);
    int32_t j = from;
    for (; j + 16 <= to; j += 16) {
        Exp4 e[4];
        for (int g = 0; g < 4; ++g) {
            alignas(32) double args[4];
            _mm256_store_pd(args, _mm256_div_pd(_mm256_mul_pd(_mm256_loadu_pd(distance + j + 4 * g), factor), divisor));
            startExp(e[g], args);
        }
        for (int g = 0; g < 4; ++g) estrin(e[g]);
        for (int g = 0; g < 4; ++g) {
            const __m256d term = _mm256_mul_pd(expValue(e[g]), _mm256_loadu_pd(weights + j + 4 * g));
            value = _mm256_add_pd(value, term);
            size = _mm256_add_pd(size, _mm256_andnot_pd(signBit, term));
        }
    }
    // The rest four at a time, the last group padded with terms of weight 0
    // (distance 0, so a kernel value of 1 and a term of +0).
    for (; j < to; j += 4) {
        alignas(32) double d4[4] = {0.0, 0.0, 0.0, 0.0}, w4[4] = {0.0, 0.0, 0.0, 0.0}, args[4];
        for (int l = 0; l < 4 && j + l < to; ++l) {
            d4[l] = distance[j + l];
            w4[l] = weights[j + l];
        }
        _mm256_store_pd(args, _mm256_div_pd(_mm256_mul_pd(_mm256_load_pd(d4), factor), divisor));
        Exp4 e;
        startExp(e, args);
        estrin(e);
        const __m256d term = _mm256_mul_pd(expValue(e), _mm256_load_pd(w4));
        value = _mm256_add_pd(value, term);
        size = _mm256_add_pd(size, _mm256_andnot_pd(signBit, term));
    }
    _mm256_storeu_pd(sums.value, value);
    _mm256_storeu_pd(sums.size, size);
}

__attribute__((target("avx2"))) void avx2Exps(const double* args, int32_t count, double* out) {
    int32_t j = 0;
    for (; j + 4 <= count; j += 4) {
        Exp4 e;
        startExp(e, args + j);
        estrin(e);
        _mm256_storeu_pd(out + j, expValue(e));
    }
    for (; j < count; ++j) out[j] = approxExp(args[j]);
}
#endif

}  // namespace

void approxExps(const double* args, int32_t count, double* out) {
#ifdef QUORVEL_AVX2
    if (kernelPath() == KernelPath::avx2) {
        avx2Exps(args, count, out);
        return;
    }
#endif
    for (int32_t j = 0; j < count; ++j) out[j] = approxExp(args[j]);
}

void addApproxKernelTerms(const double* distance, double scale, const double* weights, int32_t from, int32_t to,
                          TermSums& sums) {
#ifdef QUORVEL_AVX2
    if (kernelPath() == KernelPath::avx2) {
        avx2Terms(distance, scale, weights, from, to, sums);
        return;
    }
#endif
    for (int32_t j = from; j < to; ++j) {
        const double term = approxExp((distance[j] * gaussianExponentFactor) / scale) * weights[j];
        sums.value[j & 3] += term;
        sums.size[j & 3] += std::fabs(term);
    }
}

}  // namespace quorvel
