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

double kernelFromRaw(const KernelSpec& kernelSpec, double dot, double distance) {
    if (isLinear(kernelSpec)) return dot;
    return libraryExp((distance * gaussianExponentFactor) / (kernelSpec.width * kernelSpec.width));
}

const double* kernelValues(const KernelSpec& kernelSpec, const double* dot, const double* distance, int32_t from,
                           int32_t to, double* values) {
    if (isLinear(kernelSpec)) return dot;
    // The arguments first, in a loop the compiler may put into vector
    // registers (a product and a quotient, each exact IEEE arithmetic),
    // then one exp after another with nothing between (the C library's,
    // past its errno wrapper where the build has that entry).
    const double scale = kernelSpec.width * kernelSpec.width;
    for (int32_t j = from; j < to; ++j) values[j] = (distance[j] * gaussianExponentFactor) / scale;
    for (int32_t j = from; j < to; ++j) values[j] = libraryExp(values[j]);
    return values;
}

KernelPlan planKernels(const KernelSetup& kernels) {
    const KernelSpec& s = kernels.sharedKernel;
    const KernelSpec& t = kernels.taskKernel;
    KernelPlan plan;
    plan.needDot = isLinear(s) || isLinear(t);
    plan.needDistance = !isLinear(s) || !isLinear(t);
    // Gaussian values agree when the squared widths that divide agree.
    const double sharedScale = s.width * s.width;
    const double taskScale = t.width * t.width;
    plan.sameValues = (isLinear(s) && isLinear(t)) ||
                      (!isLinear(s) && !isLinear(t) && std::memcmp(&sharedScale, &taskScale, sizeof(double)) == 0);
    return plan;
}

namespace {

// F fixed rows against the same rows; the self sums only with F = 1.
using SumsFunction = void (*)(const double* const*, const double* const*, const int32_t*, int32_t, int32_t,
                              const RawSums*);

// Feature m's terms of lane l against each fixed row, v the lane's value
// there, added to the lane's running sums: the one order of operations of
// both portable paths, so that packed and unpacked rows give the same bits.
// Always inlined, so that each loop compiles as it did with the body in it.
template <int F, bool FixedFirst, bool Dot, bool Distance, int Lanes>
__attribute__((always_inline)) inline void addPairTerms(const double* const* fixed, int32_t m, double v, int l,
                                                        double (&dot)[F][Lanes], double (&distance)[F][Lanes]) {
    for (int f = 0; f < F; ++f) {
        const double x = fixed[f][m];
        if constexpr (Dot) dot[f][l] = dot[f][l] + (FixedFirst ? x * v : v * x);
        if constexpr (Distance) {
            const double t = FixedFirst ? x - v : v - x;
            distance[f][l] = distance[f][l] + t * t;
        }
    }
}

// The portable path: four pairs per fixed row at a time in plain arrays,
// which keeps 4 F independent sums in flight; the compiler may put the
// lanes into vector registers, never reorders a lane's own sum.
template <int F, bool FixedFirst, bool Dot, bool Distance, bool SelfDot, bool SelfDistance>
void portableSums(const double* const* fixed, const double* const* rows, const int32_t* indices, int32_t count,
                  int32_t d, const RawSums* out) {
    constexpr int lanes = 4;
    for (int32_t j = 0; j < count; j += lanes) {
        const int n = count - j < lanes ? count - j : lanes;
        const double* b[lanes];
        double dot[F][lanes], distance[F][lanes], selfDot[lanes], selfDistance[lanes];
        for (int l = 0; l < lanes; ++l) {
            b[l] = rows[indices[j + (l < n ? l : 0)]];
            for (int f = 0; f < F; ++f) dot[f][l] = distance[f][l] = 0.0;
            selfDot[l] = selfDistance[l] = 0.0;
        }
        for (int32_t m = 0; m < d; ++m) {
            for (int l = 0; l < lanes; ++l) {
                const double v = b[l][m];
                addPairTerms<F, FixedFirst, Dot, Distance>(fixed, m, v, l, dot, distance);
                if constexpr (SelfDot) selfDot[l] = selfDot[l] + v * v;
                if constexpr (SelfDistance) {
                    const double t = v - v;
                    selfDistance[l] = selfDistance[l] + t * t;
                }
            }
        }
        for (int l = 0; l < n; ++l) {
            for (int f = 0; f < F; ++f) {
                if constexpr (Dot) out[f].dot[j + l] = dot[f][l];
                if constexpr (Distance) out[f].distance[j + l] = distance[f][l];
            }
            if constexpr (SelfDot) out[0].selfDot[j + l] = selfDot[l];
            if constexpr (SelfDistance) out[0].selfDistance[j + l] = selfDistance[l];
        }
    }
}

// The portable sums over a packed tile: the operations of portableSums.
template <int F, bool FixedFirst, bool Dot, bool Distance>
void portablePackedSums(const double* const* fixed, const double* packed, int32_t count, int32_t d,
                        const RawSums* out) {
    for (int32_t j = 0; j < count; j += packedLanes) {
        const int n = count - j < packedLanes ? count - j : packedLanes;
        const double* p = packed + static_cast<std::size_t>(j) * static_cast<std::size_t>(d);
        double dot[F][packedLanes], distance[F][packedLanes];
        for (int f = 0; f < F; ++f) {
            for (int l = 0; l < packedLanes; ++l) dot[f][l] = distance[f][l] = 0.0;
        }
        for (int32_t m = 0; m < d; ++m) {
            for (int l = 0; l < packedLanes; ++l) {
                const double v = p[static_cast<std::size_t>(m) * packedLanes + l];
                addPairTerms<F, FixedFirst, Dot, Distance>(fixed, m, v, l, dot, distance);
            }
        }
        for (int l = 0; l < n; ++l) {
            for (int f = 0; f < F; ++f) {
                if constexpr (Dot) out[f].dot[j + l] = dot[f][l];
                if constexpr (Distance) out[f].distance[j + l] = distance[f][l];
            }
        }
    }
}

#ifdef QUORVEL_AVX2

// The AVX2 path: lane l of a register holds the pair with row l of a group
// of four. Features are loaded four at a time from each row and transposed,
// so each step adds feature m of all four pairs, for every fixed row; two
// groups go side by side to keep both adders busy. Only plain multiplies,
// subtractions and adds.
struct Lanes {
    __m256d dot, distance, selfDot, selfDistance;
};

// Feature m of the group's four rows (v) into the sums of every fixed row,
// and into the self sums (kept in acc[0]).
template <int F, bool FixedFirst, bool Dot, bool Distance, bool SelfDot, bool SelfDistance>
__attribute__((target("avx2"))) inline void addFeature(Lanes* acc, int stride, __m256d v, const double* const* fixed,
                                                       int32_t m) {
    for (int f = 0; f < F; ++f) {
        Lanes& a = acc[f * stride];
        const __m256d x = _mm256_broadcast_sd(fixed[f] + m);
        if constexpr (Dot) a.dot = _mm256_add_pd(a.dot, FixedFirst ? _mm256_mul_pd(x, v) : _mm256_mul_pd(v, x));
        if constexpr (Distance) {
            const __m256d t = FixedFirst ? _mm256_sub_pd(x, v) : _mm256_sub_pd(v, x);
            a.distance = _mm256_add_pd(a.distance, _mm256_mul_pd(t, t));
        }
    }
    if constexpr (SelfDot) acc[0].selfDot = _mm256_add_pd(acc[0].selfDot, _mm256_mul_pd(v, v));
    if constexpr (SelfDistance) {
        const __m256d t = _mm256_sub_pd(v, v);
        acc[0].selfDistance = _mm256_add_pd(acc[0].selfDistance, _mm256_mul_pd(t, t));
    }
}

// Sums for groups of four rows each (Groups groups), pointers in r; the
// sums of fixed row f with group g in acc[f * Groups + g]. next, when not
// null: the rows of the groups to come, one cache line of each prefetched
// per two steps, so that they are in cache when their turn comes.
template <int F, int Groups, bool FixedFirst, bool Dot, bool Distance, bool SelfDot, bool SelfDistance>
__attribute__((target("avx2"))) inline void sumGroups(const double* const* fixed, const double* const* r, int32_t d,
                                                      Lanes* acc, const double* const* next = nullptr) {
    for (int g = 0; g < F * Groups; ++g) {
        acc[g].dot = acc[g].distance = acc[g].selfDot = acc[g].selfDistance = _mm256_setzero_pd();
    }
    int32_t m = 0;
    for (; m + 4 <= d; m += 4) {
        if (next != nullptr && (m & 7) == 0) {
            for (int l = 0; l < 4 * Groups; ++l) _mm_prefetch(reinterpret_cast<const char*>(next[l] + m), _MM_HINT_T0);
        }
        for (int g = 0; g < Groups; ++g) {
            const double* const* q = r + 4 * g;
            const __m256d a0 = _mm256_loadu_pd(q[0] + m), a1 = _mm256_loadu_pd(q[1] + m);
            const __m256d a2 = _mm256_loadu_pd(q[2] + m), a3 = _mm256_loadu_pd(q[3] + m);
            const __m256d t0 = _mm256_unpacklo_pd(a0, a1), t1 = _mm256_unpackhi_pd(a0, a1);
            const __m256d t2 = _mm256_unpacklo_pd(a2, a3), t3 = _mm256_unpackhi_pd(a2, a3);
            // Features m, m + 1, m + 2, m + 3 of the four rows, in that order.
            const __m256d c0 = _mm256_permute2f128_pd(t0, t2, 0x20), c1 = _mm256_permute2f128_pd(t1, t3, 0x20);
            const __m256d c2 = _mm256_permute2f128_pd(t0, t2, 0x31), c3 = _mm256_permute2f128_pd(t1, t3, 0x31);
            addFeature<F, FixedFirst, Dot, Distance, SelfDot, SelfDistance>(acc + g, Groups, c0, fixed, m);
            addFeature<F, FixedFirst, Dot, Distance, SelfDot, SelfDistance>(acc + g, Groups, c1, fixed, m + 1);
            addFeature<F, FixedFirst, Dot, Distance, SelfDot, SelfDistance>(acc + g, Groups, c2, fixed, m + 2);
            addFeature<F, FixedFirst, Dot, Distance, SelfDot, SelfDistance>(acc + g, Groups, c3, fixed, m + 3);
        }
    }
    for (; m + 2 <= d; m += 2) {
        for (int g = 0; g < Groups; ++g) {
            const double* const* q = r + 4 * g;
            const __m128d a0 = _mm_loadu_pd(q[0] + m), a1 = _mm_loadu_pd(q[1] + m);
            const __m128d a2 = _mm_loadu_pd(q[2] + m), a3 = _mm_loadu_pd(q[3] + m);
            const __m256d c0 = _mm256_set_m128d(_mm_unpacklo_pd(a2, a3), _mm_unpacklo_pd(a0, a1));
            const __m256d c1 = _mm256_set_m128d(_mm_unpackhi_pd(a2, a3), _mm_unpackhi_pd(a0, a1));
            addFeature<F, FixedFirst, Dot, Distance, SelfDot, SelfDistance>(acc + g, Groups, c0, fixed, m);
            addFeature<F, FixedFirst, Dot, Distance, SelfDot, SelfDistance>(acc + g, Groups, c1, fixed, m + 1);
        }
    }
    if (m < d) {
        for (int g = 0; g < Groups; ++g) {
            const double* const* q = r + 4 * g;
            const __m256d c = _mm256_set_pd(q[3][m], q[2][m], q[1][m], q[0][m]);
            addFeature<F, FixedFirst, Dot, Distance, SelfDot, SelfDistance>(acc + g, Groups, c, fixed, m);
        }
    }
}

template <bool Dot, bool Distance, bool SelfDot, bool SelfDistance>
__attribute__((target("avx2"))) inline void storeLanes(const Lanes& acc, const RawSums& out, bool self, int32_t j) {
    if constexpr (Dot) _mm256_storeu_pd(out.dot + j, acc.dot);
    if constexpr (Distance) _mm256_storeu_pd(out.distance + j, acc.distance);
    if (!self) return;
    if constexpr (SelfDot) _mm256_storeu_pd(out.selfDot + j, acc.selfDot);
    if constexpr (SelfDistance) _mm256_storeu_pd(out.selfDistance + j, acc.selfDistance);
}

template <int F, int Groups, bool Dot, bool Distance, bool SelfDot, bool SelfDistance>
__attribute__((target("avx2"))) inline void storeGroups(const Lanes* acc, const RawSums* out, int32_t j) {
    for (int f = 0; f < F; ++f) {
        for (int g = 0; g < Groups; ++g) {
            storeLanes<Dot, Distance, SelfDot, SelfDistance>(acc[f * Groups + g], out[f], f == 0, j + 4 * g);
        }
    }
}

template <int F, bool FixedFirst, bool Dot, bool Distance, bool SelfDot, bool SelfDistance>
__attribute__((target("avx2"))) void avx2Sums(const double* const* fixed, const double* const* rows,
                                              const int32_t* indices, int32_t count, int32_t d, const RawSums* out) {
    int32_t j = 0;
    Lanes acc[2 * F];
    const double* r[8];
    const double* next[8];
    for (; j + 8 <= count; j += 8) {
        for (int l = 0; l < 8; ++l) r[l] = rows[indices[j + l]];
        // The next eight rows, fetched while these are summed: a row is
        // read once per column, so a pass over rows larger than the caches
        // waited on memory. Prefetching them took the fast solver on one
        // thread from 2.0 s to 1.6 s (sandals/sneakers, N = 6000, d = 784;
        // measured).
        for (int l = 0; l < 8; ++l) next[l] = rows[indices[j + 8 + l < count ? j + 8 + l : count - 1]];
        sumGroups<F, 2, FixedFirst, Dot, Distance, SelfDot, SelfDistance>(fixed, r, d, acc, next);
        storeGroups<F, 2, Dot, Distance, SelfDot, SelfDistance>(acc, out, j);
    }
    for (; j + 4 <= count; j += 4) {
        for (int l = 0; l < 4; ++l) r[l] = rows[indices[j + l]];
        sumGroups<F, 1, FixedFirst, Dot, Distance, SelfDot, SelfDistance>(fixed, r, d, acc);
        storeGroups<F, 1, Dot, Distance, SelfDot, SelfDistance>(acc, out, j);
    }
    if (j < count) {
        // The last one to three rows: the spare lanes repeat a row, and only
        // the real lanes are kept.
        const int n = count - j;
        for (int l = 0; l < 4; ++l) r[l] = rows[indices[j + (l < n ? l : 0)]];
        sumGroups<F, 1, FixedFirst, Dot, Distance, SelfDot, SelfDistance>(fixed, r, d, acc);
        for (int f = 0; f < F; ++f) {
            alignas(32) double lanes[4][4];
            const RawSums spare{lanes[0], lanes[1], lanes[2], lanes[3]};
            storeLanes<Dot, Distance, SelfDot, SelfDistance>(acc[f], spare, f == 0, 0);
            for (int l = 0; l < n; ++l) {
                if constexpr (Dot) out[f].dot[j + l] = lanes[0][l];
                if constexpr (Distance) out[f].distance[j + l] = lanes[1][l];
                if (f != 0) continue;
                if constexpr (SelfDot) out[0].selfDot[j + l] = lanes[2][l];
                if constexpr (SelfDistance) out[0].selfDistance[j + l] = lanes[3][l];
            }
        }
    }
}

// The sums over a packed tile in the lanes: a group's feature m is one
// load, added into every fixed row's sums as sumGroups adds it; two groups
// side by side keep both adders busy.
template <int F, bool FixedFirst, bool Dot, bool Distance>
__attribute__((target("avx2"))) void avx2PackedSums(const double* const* fixed, const double* packed, int32_t count,
                                                    int32_t d, const RawSums* out) {
    const auto groupSize = static_cast<std::size_t>(packedLanes) * static_cast<std::size_t>(d);
    Lanes acc[2 * F];
    int32_t j = 0;
    for (; j + 2 * packedLanes <= count; j += 2 * packedLanes) {
        const double* p0 = packed + static_cast<std::size_t>(j / packedLanes) * groupSize;
        const double* p1 = p0 + groupSize;
        for (int g = 0; g < 2 * F; ++g) acc[g].dot = acc[g].distance = _mm256_setzero_pd();
        for (int32_t m = 0; m < d; ++m) {
            const __m256d v0 = _mm256_loadu_pd(p0 + static_cast<std::size_t>(m) * packedLanes);
            const __m256d v1 = _mm256_loadu_pd(p1 + static_cast<std::size_t>(m) * packedLanes);
            addFeature<F, FixedFirst, Dot, Distance, false, false>(acc, 2, v0, fixed, m);
            addFeature<F, FixedFirst, Dot, Distance, false, false>(acc + 1, 2, v1, fixed, m);
        }
        storeGroups<F, 2, Dot, Distance, false, false>(acc, out, j);
    }
    for (; j < count; j += packedLanes) {
        const double* p = packed + static_cast<std::size_t>(j / packedLanes) * groupSize;
        for (int g = 0; g < F; ++g) acc[g].dot = acc[g].distance = _mm256_setzero_pd();
        for (int32_t m = 0; m < d; ++m) {
            addFeature<F, FixedFirst, Dot, Distance, false, false>(
                acc, 1, _mm256_loadu_pd(p + static_cast<std::size_t>(m) * packedLanes), fixed, m);
        }
        const int n = count - j < packedLanes ? count - j : packedLanes;
        for (int f = 0; f < F; ++f) {
            alignas(32) double lanes[2][4];
            _mm256_store_pd(lanes[0], acc[f].dot);
            _mm256_store_pd(lanes[1], acc[f].distance);
            for (int l = 0; l < n; ++l) {
                if constexpr (Dot) out[f].dot[j + l] = lanes[0][l];
                if constexpr (Distance) out[f].distance[j + l] = lanes[1][l];
            }
        }
    }
}

bool processorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

#endif

// Every combination of operand order and wanted sums, indexed by its bits;
// with more than one fixed row only the dot products and distances.
constexpr std::size_t variant(bool fixedFirst, bool dot, bool distance, bool selfDot, bool selfDistance) {
    return (fixedFirst ? 16u : 0u) | (dot ? 8u : 0u) | (distance ? 4u : 0u) | (selfDot ? 2u : 0u) |
           (selfDistance ? 1u : 0u);
}

template <int F, std::size_t V>
constexpr SumsFunction portableVariant() {
    constexpr bool self = F == 1;
    return &portableSums<F, (V & 16) != 0, (V & 8) != 0, (V & 4) != 0, self && (V & 2) != 0, self && (V & 1) != 0>;
}

#ifdef QUORVEL_AVX2
template <int F, std::size_t V>
constexpr SumsFunction avx2Variant() {
    constexpr bool self = F == 1;
    return &avx2Sums<F, (V & 16) != 0, (V & 8) != 0, (V & 4) != 0, self && (V & 2) != 0, self && (V & 1) != 0>;
}
#endif

// One table per path: entry (F - 1) * 32 + variant.
template <bool Avx2, int F, std::size_t... V>
constexpr std::array<SumsFunction, 32> tableOf(std::index_sequence<V...>) {
#ifdef QUORVEL_AVX2
    if constexpr (Avx2) return {avx2Variant<F, V>()...};
#endif
    return {portableVariant<F, V>()...};
}

template <bool Avx2>
constexpr std::array<std::array<SumsFunction, 32>, maxFixedRows> pathTable() {
    constexpr auto v = std::make_index_sequence<32>{};
    return {tableOf<Avx2, 1>(v), tableOf<Avx2, 2>(v), tableOf<Avx2, 3>(v), tableOf<Avx2, 4>(v)};
}

constexpr auto portable = pathTable<false>();
#ifdef QUORVEL_AVX2
constexpr auto avx2 = pathTable<true>();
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

KernelPath useKernelPath(KernelPath path) {
    activePath() = path == KernelPath::avx2 ? bestPath() : KernelPath::portable;
    return activePath();
}

void rawSumsOfRows(FixedRow order, const double* const* fixed, int32_t fixedCount, const double* const* rows,
                   const int32_t* indices, int32_t count, int32_t d, const RawSums* out) {
    if (count <= 0 || fixedCount <= 0) return;
    const bool self = fixedCount == 1;
    const std::size_t v = variant(order == FixedRow::first, out[0].dot != nullptr, out[0].distance != nullptr,
                                  self && out[0].selfDot != nullptr, self && out[0].selfDistance != nullptr);
    const std::size_t f = static_cast<std::size_t>(fixedCount - 1);
#ifdef QUORVEL_AVX2
    // Below four pairs a register would be mostly spare lanes.
    if (activePath() == KernelPath::avx2 && count >= 4) {
        avx2[f][v](fixed, rows, indices, count, d, out);
        return;
    }
#endif
    portable[f][v](fixed, rows, indices, count, d, out);
}

void packRows(const double* const* rows, const int32_t* indices, int32_t count, int32_t d, double* packed) {
    for (int32_t j = 0; j < count; j += packedLanes) {
        double* p = packed + static_cast<std::size_t>(j) * static_cast<std::size_t>(d);
        for (int l = 0; l < packedLanes; ++l) {
            const double* row = rows[indices[j + l < count ? j + l : count - 1]];
            for (int32_t m = 0; m < d; ++m) p[static_cast<std::size_t>(m) * packedLanes + l] = row[m];
        }
    }
}

namespace {

using PackedFunction = void (*)(const double* const*, const double*, int32_t, int32_t, const RawSums*);

template <int F, bool FixedFirst, bool Dot, bool Distance>
PackedFunction packedVariant(bool avx2) {
#ifdef QUORVEL_AVX2
    if (avx2) return &avx2PackedSums<F, FixedFirst, Dot, Distance>;
#endif
    (void)avx2;
    return &portablePackedSums<F, FixedFirst, Dot, Distance>;
}

template <int F>
PackedFunction packedOf(bool avx2, bool fixedFirst, bool dot, bool distance) {
    if (fixedFirst) {
        if (dot) return distance ? packedVariant<F, true, true, true>(avx2) : packedVariant<F, true, true, false>(avx2);
        return packedVariant<F, true, false, true>(avx2);
    }
    if (dot) return distance ? packedVariant<F, false, true, true>(avx2) : packedVariant<F, false, true, false>(avx2);
    return packedVariant<F, false, false, true>(avx2);
}

}  // namespace

void rawSumsOfPacked(FixedRow order, const double* const* fixed, int32_t fixedCount, const double* packed,
                     int32_t count, int32_t d, const RawSums* out) {
    const bool dot = out[0].dot != nullptr, distance = out[0].distance != nullptr;
    if (count <= 0 || fixedCount <= 0 || !(dot || distance)) return;
    const bool avx2 = activePath() == KernelPath::avx2 && count >= 4;
    const bool first = order == FixedRow::first;
    PackedFunction sums = fixedCount == 1   ? packedOf<1>(avx2, first, dot, distance)
                          : fixedCount == 2 ? packedOf<2>(avx2, first, dot, distance)
                          : fixedCount == 3 ? packedOf<3>(avx2, first, dot, distance)
                                            : packedOf<4>(avx2, first, dot, distance);
    sums(fixed, packed, count, d, out);
}

void rawSums(FixedRow order, const double* fixed, const double* const* rows, const int32_t* indices, int32_t count,
             int32_t d, const RawSums& out) {
    rawSumsOfRows(order, &fixed, 1, rows, indices, count, d, &out);
}

}  // namespace quorvel
