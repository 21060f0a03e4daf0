/*
 * Computes dot products and squared distances between one fixed row and many indexed rows, and
 * turns them into linear or Gaussian kernel values. planKernels tells a caller which raw sums its
 * two kernels need, rawSums fills those arrays, and kernelValues or kernelFromRaw reads them
 * afterwards. rawSums picks one of 32 template instances by operand order and by which output
 * pointers are set, from a portable or an AVX2 table. Both paths add a pair's features in
 * ascending order from 0.0. The chosen path is one setting shared by all callers, detected on
 * first use and changeable through useKernelPath.
 */
#include "kernel_batch.h"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "library_exp.h"

#if (defined(__GNUC__) || defined(__clang__)) && !defined(_MSC_VER) && (defined(__x86_64__) || defined(__i386__))
#define QUORVEL_AVX2 1
#include <immintrin.h>
#endif

namespace quorvel {

// Reads only the raw sum its kernel needs, so the other argument may hold anything. The factor is
// applied before the division, the same grouping as in kernelValues, so a single value rounds like
// a batched one. With distance 8 and width 2 the exponent is 8 * -0.5 / 4 = -1.
double kernelFromRaw(const KernelSpec& kernelSpec, double dot, double distance) {
    if (isLinear(kernelSpec)) return dot;
    return libraryExp((distance * gaussianExponentFactor) / (kernelSpec.width * kernelSpec.width));
}

// A linear kernel's values are the dot products themselves, so dot is returned and values stays
// untouched. Callers must therefore read through the returned pointer and keep both arrays alive.
// Either way entry j belongs to pair j, also when from is above 0.
const double* kernelValues(const KernelSpec& kernelSpec, const double* dot, const double* distance, int32_t from,
                           int32_t to, double* values) {
    if (isLinear(kernelSpec)) return dot;
    // The arguments first, in a loop the compiler may put into vector
    // registers (a product and a quotient, each exact IEEE arithmetic),
    // then one exp after another with nothing between (the C library's,
    // past its errno wrapper where the build has that entry).
    const double scale = kernelSpec.width * kernelSpec.width;
    for (int32_t j = from; j < to; ++j) values[j] = (distance[j] * gaussianExponentFactor) / scale;
    // The exponents are overwritten in place, so no second buffer is needed.
    for (int32_t j = from; j < to; ++j) values[j] = libraryExp(values[j]);
    return values;
}

KernelPlan planKernels(const KernelSetup& kernels) {
    const KernelSpec& s = kernels.sharedKernel;
    const KernelSpec& t = kernels.taskKernel;
    KernelPlan plan;
    // One linear and one Gaussian kernel need both sums; two of a kind need just one.
    plan.needDot = isLinear(s) || isLinear(t);
    plan.needDistance = !isLinear(s) || !isLinear(t);
    // Gaussian values agree when the squared widths that divide agree.
    const double sharedScale = s.width * s.width;
    const double taskScale = t.width * t.width;
    // When this holds, one kernel value can serve both the shared and the task term. The
    // comparison is on the bits of the squares, so widths 2 and -2 agree, both giving 4.
    plan.sameValues = (isLinear(s) && isLinear(t)) ||
                      (!isLinear(s) && !isLinear(t) && std::memcmp(&sharedScale, &taskScale, sizeof(double)) == 0);
    return plan;
}

namespace {

using SumsFunction = void (*)(const double*, const double* const*, const int32_t*, int32_t, int32_t, const RawSums&);

// The portable path: four pairs at a time in plain arrays, which keeps
// four independent sums in flight; the compiler may put the lanes into
// vector registers, never reorders a lane's own sum.
template <bool FixedFirst, bool Dot, bool Distance, bool SelfDot, bool SelfDistance>
void portableSums(const double* fixed, const double* const* rows, const int32_t* indices, int32_t count,
                  int32_t d, const RawSums& out) {
    constexpr int lanes = 4;
    for (int32_t j = 0; j < count; j += lanes) {
        // The number of real pairs in this group: with count 10 the groups have 4, 4 and 2.
        const int n = count - j < lanes ? count - j : lanes;
        const double* b[lanes];
        double dot[lanes], distance[lanes], selfDot[lanes], selfDistance[lanes];
        for (int l = 0; l < lanes; ++l) {
            // Spare lanes repeat the group's first row, so every pointer is valid and indices is
            // never read at or past count.
            b[l] = rows[indices[j + (l < n ? l : 0)]];
            dot[l] = distance[l] = selfDot[l] = selfDistance[l] = 0.0;
        }
        for (int32_t m = 0; m < d; ++m) {
            const double x = fixed[m];
            for (int l = 0; l < lanes; ++l) {
                const double v = b[l][m];
                // The operand order cannot change a product's numeric value; at most it shows in
                // which NaN comes out when both operands are NaN.
                if constexpr (Dot) dot[l] = dot[l] + (FixedFirst ? x * v : v * x);
                if constexpr (Distance) {
                    const double t = FixedFirst ? x - v : v - x;
                    distance[l] = distance[l] + t * t;
                }
                if constexpr (SelfDot) selfDot[l] = selfDot[l] + v * v;
                if constexpr (SelfDistance) {
                    // This is 0 for a finite feature and NaN for an infinite or NaN one, so the
                    // sum ends as 0 or NaN and cannot simply be replaced by a constant 0.
                    const double t = v - v;
                    selfDistance[l] = selfDistance[l] + t * t;
                }
            }
        }
        // Spare lanes are dropped here, so the output arrays need room for count entries and no
        // more.
        for (int l = 0; l < n; ++l) {
            if constexpr (Dot) out.dot[j + l] = dot[l];
            if constexpr (Distance) out.distance[j + l] = distance[l];
            if constexpr (SelfDot) out.selfDot[j + l] = selfDot[l];
            if constexpr (SelfDistance) out.selfDistance[j + l] = selfDistance[l];
        }
    }
}

#ifdef QUORVEL_AVX2

// The AVX2 path: lane l of a register holds the pair with row l of a group
// of four. Features are loaded four at a time from each row and transposed,
// so each step adds feature m of all four pairs; two groups go side by side
// to keep both adders busy. Only plain multiplies, subtractions and adds.
struct Lanes {
    __m256d dot, distance, selfDot, selfDistance;
};

// Adds one feature to four pairs: v holds that feature of four different rows, x the fixed row's
// value in every lane. Multiply and add stay separate because a fused operation rounds once
// instead of twice and could change the last bit.
template <bool FixedFirst, bool Dot, bool Distance, bool SelfDot, bool SelfDistance>
__attribute__((target("avx2"))) inline void addFeature(Lanes& acc, __m256d v, __m256d x) {
    if constexpr (Dot) acc.dot = _mm256_add_pd(acc.dot, FixedFirst ? _mm256_mul_pd(x, v) : _mm256_mul_pd(v, x));
    if constexpr (Distance) {
        const __m256d t = FixedFirst ? _mm256_sub_pd(x, v) : _mm256_sub_pd(v, x);
        acc.distance = _mm256_add_pd(acc.distance, _mm256_mul_pd(t, t));
    }
    if constexpr (SelfDot) acc.selfDot = _mm256_add_pd(acc.selfDot, _mm256_mul_pd(v, v));
    if constexpr (SelfDistance) {
        const __m256d t = _mm256_sub_pd(v, v);
        acc.selfDistance = _mm256_add_pd(acc.selfDistance, _mm256_mul_pd(t, t));
    }
}

// Sums for groups of four rows each (Groups groups), pointers in r.
template <int Groups, bool FixedFirst, bool Dot, bool Distance, bool SelfDot, bool SelfDistance>
__attribute__((target("avx2"))) inline void sumGroups(const double* fixed, const double* const* r, int32_t d,
                                                      Lanes* acc) {
    for (int g = 0; g < Groups; ++g) {
        // Sums that were not asked for are zeroed too, but never added to or stored.
        acc[g].dot = acc[g].distance = acc[g].selfDot = acc[g].selfDistance = _mm256_setzero_pd();
    }
    int32_t m = 0;
    // Features go in blocks of four, then two, then one, without reading past d: with d = 7 the
    // blocks start at 0, 4 and 6.
    for (; m + 4 <= d; m += 4) {
        const __m256d x0 = _mm256_broadcast_sd(fixed + m), x1 = _mm256_broadcast_sd(fixed + m + 1);
        const __m256d x2 = _mm256_broadcast_sd(fixed + m + 2), x3 = _mm256_broadcast_sd(fixed + m + 3);
        for (int g = 0; g < Groups; ++g) {
            const double* const* q = r + 4 * g;
            // Unaligned loads, since nothing here requires rows to start on a 32-byte boundary.
            const __m256d a0 = _mm256_loadu_pd(q[0] + m), a1 = _mm256_loadu_pd(q[1] + m);
            const __m256d a2 = _mm256_loadu_pd(q[2] + m), a3 = _mm256_loadu_pd(q[3] + m);
            // The unpacks pair rows within each 128-bit half: t0 is a0[0], a1[0], a0[2], a1[2],
            // and t1 holds the odd features likewise. Selector 0x20 then joins the low halves,
            // making c0 = a0[0], a1[0], a2[0], a3[0], and 0x31 joins the high halves for features
            // m + 2 and m + 3.
            const __m256d t0 = _mm256_unpacklo_pd(a0, a1), t1 = _mm256_unpackhi_pd(a0, a1);
            const __m256d t2 = _mm256_unpacklo_pd(a2, a3), t3 = _mm256_unpackhi_pd(a2, a3);
            // Features m, m + 1, m + 2, m + 3 of the four rows, in that order.
            const __m256d c0 = _mm256_permute2f128_pd(t0, t2, 0x20), c1 = _mm256_permute2f128_pd(t1, t3, 0x20);
            const __m256d c2 = _mm256_permute2f128_pd(t0, t2, 0x31), c3 = _mm256_permute2f128_pd(t1, t3, 0x31);
            // The four calls must stay in this order: each lane's sum is rounded after every
            // addition, so another order could give other bits.
            addFeature<FixedFirst, Dot, Distance, SelfDot, SelfDistance>(acc[g], c0, x0);
            addFeature<FixedFirst, Dot, Distance, SelfDot, SelfDistance>(acc[g], c1, x1);
            addFeature<FixedFirst, Dot, Distance, SelfDot, SelfDistance>(acc[g], c2, x2);
            addFeature<FixedFirst, Dot, Distance, SelfDot, SelfDistance>(acc[g], c3, x3);
        }
    }
    for (; m + 2 <= d; m += 2) {
        const __m256d x0 = _mm256_broadcast_sd(fixed + m), x1 = _mm256_broadcast_sd(fixed + m + 1);
        for (int g = 0; g < Groups; ++g) {
            const double* const* q = r + 4 * g;
            const __m128d a0 = _mm_loadu_pd(q[0] + m), a1 = _mm_loadu_pd(q[1] + m);
            const __m128d a2 = _mm_loadu_pd(q[2] + m), a3 = _mm_loadu_pd(q[3] + m);
            // The first argument is the upper half, so rows 2 and 3 come first to land in lanes 2
            // and 3.
            const __m256d c0 = _mm256_set_m128d(_mm_unpacklo_pd(a2, a3), _mm_unpacklo_pd(a0, a1));
            const __m256d c1 = _mm256_set_m128d(_mm_unpackhi_pd(a2, a3), _mm_unpackhi_pd(a0, a1));
            addFeature<FixedFirst, Dot, Distance, SelfDot, SelfDistance>(acc[g], c0, x0);
            addFeature<FixedFirst, Dot, Distance, SelfDot, SelfDistance>(acc[g], c1, x1);
        }
    }
    if (m < d) {
        const __m256d x0 = _mm256_broadcast_sd(fixed + m);
        for (int g = 0; g < Groups; ++g) {
            const double* const* q = r + 4 * g;
            // The arguments run from the highest lane down, which puts row 0 in lane 0.
            const __m256d c = _mm256_set_pd(q[3][m], q[2][m], q[1][m], q[0][m]);
            addFeature<FixedFirst, Dot, Distance, SelfDot, SelfDistance>(acc[g], c, x0);
        }
    }
}

// Each store writes four doubles from j on, so out must have room up to j + 3; a shorter tail has
// to go through a spare buffer.
template <bool Dot, bool Distance, bool SelfDot, bool SelfDistance>
__attribute__((target("avx2"))) inline void storeLanes(const Lanes& acc, const RawSums& out, int32_t j) {
    if constexpr (Dot) _mm256_storeu_pd(out.dot + j, acc.dot);
    if constexpr (Distance) _mm256_storeu_pd(out.distance + j, acc.distance);
    if constexpr (SelfDot) _mm256_storeu_pd(out.selfDot + j, acc.selfDot);
    if constexpr (SelfDistance) _mm256_storeu_pd(out.selfDistance + j, acc.selfDistance);
}

// Takes rows in groups of eight, then four, then a padded remainder: count 15 splits into 8, 4 and
// 3. The accumulators are reused because sumGroups clears them at each call.
template <bool FixedFirst, bool Dot, bool Distance, bool SelfDot, bool SelfDistance>
__attribute__((target("avx2"))) void avx2Sums(const double* fixed, const double* const* rows, const int32_t* indices,
                                              int32_t count, int32_t d, const RawSums& out) {
    int32_t j = 0;
    Lanes acc[2];
    const double* r[8];
    for (; j + 8 <= count; j += 8) {
        for (int l = 0; l < 8; ++l) r[l] = rows[indices[j + l]];
        sumGroups<2, FixedFirst, Dot, Distance, SelfDot, SelfDistance>(fixed, r, d, acc);
        storeLanes<Dot, Distance, SelfDot, SelfDistance>(acc[0], out, j);
        storeLanes<Dot, Distance, SelfDot, SelfDistance>(acc[1], out, j + 4);
    }
    for (; j + 4 <= count; j += 4) {
        for (int l = 0; l < 4; ++l) r[l] = rows[indices[j + l]];
        sumGroups<1, FixedFirst, Dot, Distance, SelfDot, SelfDistance>(fixed, r, d, acc);
        storeLanes<Dot, Distance, SelfDot, SelfDistance>(acc[0], out, j);
    }
    if (j < count) {
        // The last one to three rows: the spare lanes repeat a row, and only
        // the real lanes are kept.
        const int n = count - j;
        for (int l = 0; l < 4; ++l) r[l] = rows[indices[j + (l < n ? l : 0)]];
        sumGroups<1, FixedFirst, Dot, Distance, SelfDot, SelfDistance>(fixed, r, d, acc);
        alignas(32) double lanes[4][4];
        // Only the sums the template asks for are written to these lanes, so the copy below tests
        // the same flags and reads no unset lane.
        const RawSums spare{lanes[0], lanes[1], lanes[2], lanes[3]};
        storeLanes<Dot, Distance, SelfDot, SelfDistance>(acc[0], spare, 0);
        for (int l = 0; l < n; ++l) {
            if constexpr (Dot) out.dot[j + l] = lanes[0][l];
            if constexpr (Distance) out.distance[j + l] = lanes[1][l];
            if constexpr (SelfDot) out.selfDot[j + l] = lanes[2][l];
            if constexpr (SelfDistance) out.selfDistance[j + l] = lanes[3][l];
        }
    }
}

bool processorHasAvx2() {
    // Needed before the query in case this runs during static initialisation, ahead of the
    // runtime's own setup.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

#endif

// Every combination of operand order and wanted sums, indexed by its bits.
constexpr std::size_t variant(bool fixedFirst, bool dot, bool distance, bool selfDot, bool selfDistance) {
    // For example, fixed row first with only the distance wanted gives 16 + 4 = 20.
    return (fixedFirst ? 16u : 0u) | (dot ? 8u : 0u) | (distance ? 4u : 0u) | (selfDot ? 2u : 0u) |
           (selfDistance ? 1u : 0u);
}

// Undoes the packing in variant, so the bit values in both, and in avx2Variant, must change
// together.
template <std::size_t V>
constexpr SumsFunction portableVariant() {
    return &portableSums<(V & 16) != 0, (V & 8) != 0, (V & 4) != 0, (V & 2) != 0, (V & 1) != 0>;
}

// Expands the sequence in order, so entry V is the instance for bits V and the table can be
// indexed by variant's result.
template <std::size_t... V>
constexpr std::array<SumsFunction, 32> portableTable(std::index_sequence<V...>) {
    return {portableVariant<V>()...};
}

constexpr std::array<SumsFunction, 32> portable = portableTable(std::make_index_sequence<32>{});

#ifdef QUORVEL_AVX2
template <std::size_t V>
constexpr SumsFunction avx2Variant() {
    return &avx2Sums<(V & 16) != 0, (V & 8) != 0, (V & 4) != 0, (V & 2) != 0, (V & 1) != 0>;
}

template <std::size_t... V>
constexpr std::array<SumsFunction, 32> avx2Table(std::index_sequence<V...>) {
    return {avx2Variant<V>()...};
}

// Holding these addresses executes no AVX2 instruction, so the table may exist on a processor
// without it; bestPath keeps such a processor on the portable path.
constexpr std::array<SumsFunction, 32> avx2 = avx2Table(std::make_index_sequence<32>{});
#endif

KernelPath bestPath() {
#ifdef QUORVEL_AVX2
    if (processorHasAvx2()) return KernelPath::avx2;
#endif
    return KernelPath::portable;
}

KernelPath& activePath() {
    static KernelPath path = bestPath();
    return path;
}

}  // namespace

KernelPath kernelPath() { return activePath(); }

// A request for AVX2 is granted only where the processor and the build have it; the returned path
// tells the caller what is really in force.
KernelPath useKernelPath(KernelPath path) {
    activePath() = path == KernelPath::avx2 ? bestPath() : KernelPath::portable;
    return activePath();
}

void rawSums(FixedRow order, const double* fixed, const double* const* rows, const int32_t* indices, int32_t count,
             int32_t d, const RawSums& out) {
    // With no pairs nothing is written, and no pointer is read.
    if (count <= 0) return;
    // A null output pointer means that sum is not wanted, and its instance contains no code for
    // it.
    const std::size_t v = variant(order == FixedRow::first, out.dot != nullptr, out.distance != nullptr,
                                  out.selfDot != nullptr, out.selfDistance != nullptr);
#ifdef QUORVEL_AVX2
    // Below four pairs a register would be mostly spare lanes.
    if (activePath() == KernelPath::avx2 && count >= 4) {
        avx2[v](fixed, rows, indices, count, d, out);
        return;
    }
#endif
    portable[v](fixed, rows, indices, count, d, out);
}

}  // namespace quorvel
