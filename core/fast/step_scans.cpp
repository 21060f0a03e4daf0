#include "step_scans.h"

#include <cstring>
#include <limits>

#include "kernel_batch.h"

#if (defined(__GNUC__) || defined(__clang__)) && !defined(_MSC_VER) && (defined(__x86_64__) || defined(__i386__))
#define QUORVEL_AVX2 1
#include <immintrin.h>
#endif

namespace quorvel {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

}  // namespace

GroupViolation emptyViolation() {
    GroupViolation v;
    v.upMax = v.lowMax = -infinity;
    return v;
}

namespace {

// What the partner scan needs of i: -y_i G_i, 2 y_i and Q_ii.
struct PartnerTerms {
    double upMax, twoYi, Qii;
};

PartnerTerms partnerTerms(const FastSolver& s, const GroupViolation& v) {
    return {v.upMax, 2.0 * s.set->labels[v.up], s.diagonal[v.up]};
}

// The portable loops. Each continues the scan it is given, so that the
// AVX2 loops finish with them the last positions that fill no register.

// The scan of one position k into v: the side tests select the value or
// -Inf, then one comparison per side (a NaN selects nothing, as no
// comparison holds for it). Selecting by masking bits instead of the
// compiler's short branches measured slower.
inline void scanSample(GroupViolation& v, int32_t k, double yg, uint8_t sides) {
    v.unordered = v.unordered || yg != yg;
    const double upValue = (sides & inUpSide) != 0 ? -yg : -infinity;
    const double lowValue = (sides & inLowSide) != 0 ? yg : -infinity;
    if (upValue > v.upMax) {
        v.upMax = upValue;
        v.up = k;
    }
    v.lowMax = lowValue > v.lowMax ? lowValue : v.lowMax;
}

void portableScan(const FastSolver& s, int32_t from, int32_t to, GroupViolation& v) {
    const double* labels = s.set->labels;
    const double* gradient = s.gradient;
    const uint8_t* sides = s.sides;
    const int32_t* active = s.active;
    for (int32_t p = from; p < to; ++p) {
        const int32_t k = active[p];
        scanSample(v, k, labels[k] * gradient[k], sides[k]);
    }
}

void portableUpdateAndScan(const FastSolver& s, const double* Qi, double di, const double* Qj, double dj,
                           int32_t from, int32_t to, GroupViolation& v) {
    const double* labels = s.set->labels;
    double* gradient = s.gradient;
    const uint8_t* sides = s.sides;
    const int32_t* active = s.active;
    for (int32_t p = from; p < to; ++p) {
        const int32_t k = active[p];
        const double g = gradient[k] + (Qi[k] * di + Qj[k] * dj);
        gradient[k] = g;
        scanSample(v, k, labels[k] * g, sides[k]);
    }
}

void portablePartner(const FastSolver& s, PartnerTerms t, const double* Qi, int32_t from, int32_t to,
                     PartnerChoice& best) {
    const double* labels = s.set->labels;
    const double* gradient = s.gradient;
    const double* diagonal = s.diagonal;
    const uint8_t* sides = s.sides;
    const int32_t* active = s.active;
    for (int32_t p = from; p < to; ++p) {
        const int32_t k = active[p];
        const double y = labels[k];
        const double difference = t.upMax + y * gradient[k];
        // a = K_ii + K_kk - 2 K_ik, from Q(i, k) = y_i y_k K_ik as LIBSVM
        // forms it: (Q_ii + Q_kk) - 2 y_i Q_ik for y_k = +1, + for -1
        // (-y_k times it: an exact change of sign, labels being +-1).
        // One test for both conditions, and the division only past it (a
        // gain for every position, +Inf for the others, measured slower).
        if (!((sides[k] & inLowSide) != 0 && difference > 0.0)) continue;
        const double curvature = (t.Qii + diagonal[k]) + -y * (t.twoYi * Qi[k]);
        const double a = curvature > 0.0 ? curvature : curvatureFloor;
        const double g = -(difference * difference) / a;
        if (g < best.gain) best = {g, k, Qi[k]};
    }
}

#ifdef QUORVEL_AVX2

// Where the samples of positions p .. p + 3 lie. A run: the samples p +
// offset .. p + 3 + offset, read and written as four consecutive values.
struct Run {
    int32_t offset;
    __attribute__((target("avx2"))) __m128i samples(int32_t p) const {
        return _mm_add_epi32(_mm_set1_epi32(p + offset), _mm_setr_epi32(0, 1, 2, 3));
    }
    __attribute__((target("avx2"))) __m256d load(const double* a, int32_t p, __m128i) const {
        return _mm256_loadu_pd(a + p + offset);
    }
    __attribute__((target("avx2"))) __m256i sides(const uint8_t* sides, int32_t p) const {
        int32_t four;
        std::memcpy(&four, sides + p + offset, sizeof four);
        return _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(four));
    }
    __attribute__((target("avx2"))) void store(double* a, int32_t p, __m256d v) const {
        _mm256_storeu_pd(a + p + offset, v);
    }
};

// Anywhere: the samples the active list names, loaded and stored one by one.
struct Listed {
    const int32_t* active;
    __attribute__((target("avx2"))) __m128i samples(int32_t p) const {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(active + p));
    }
    __attribute__((target("avx2"))) __m256d load(const double* a, int32_t p, __m128i) const {
        return _mm256_set_pd(a[active[p + 3]], a[active[p + 2]], a[active[p + 1]], a[active[p]]);
    }
    __attribute__((target("avx2"))) __m256i sides(const uint8_t* sides, int32_t p) const {
        return _mm256_set_epi64x(sides[active[p + 3]], sides[active[p + 2]], sides[active[p + 1]], sides[active[p]]);
    }
    __attribute__((target("avx2"))) void store(double* a, int32_t p, __m256d v) const {
        const __m128d low = _mm256_castpd256_pd128(v), high = _mm256_extractf128_pd(v, 1);
        _mm_storel_pd(a + active[p], low);
        _mm_storeh_pd(a + active[p + 1], low);
        _mm_storel_pd(a + active[p + 2], high);
        _mm_storeh_pd(a + active[p + 3], high);
    }
};

// The first best of four lanes, each holding its own first best and its
// sample: the largest value (the least with Least), the lowest sample among
// equal values (+0 and -0 are equal). A lane that chose nothing holds the
// starting value, which every chosen one beats, and sample -1; sample -1
// comes out when no lane chose. Without branches: the best value spread to
// every lane, then the least sample among the lanes that hold it.
struct LaneBest {
    double value;
    int32_t sample;
    double entry;
};

template <bool Least>
__attribute__((target("avx2"))) inline __m256d better(__m256d a, __m256d b) {
    return Least ? _mm256_min_pd(a, b) : _mm256_max_pd(a, b);
}

template <bool Least>
__attribute__((target("avx2"))) inline __m256d spreadBest(__m256d x) {
    x = better<Least>(x, _mm256_permute_pd(x, 0b0101));
    return better<Least>(x, _mm256_permute2f128_pd(x, x, 1));
}

template <bool Least>
__attribute__((target("avx2"))) LaneBest firstBest(__m256d values, __m256d samples, __m256d entries) {
    const __m256d holds = _mm256_cmp_pd(values, spreadBest<Least>(values), _CMP_EQ_OQ);
    const __m256d first = spreadBest<true>(_mm256_blendv_pd(_mm256_set1_pd(infinity), samples, holds));
    const auto lanes = static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(samples, first, _CMP_EQ_OQ)));
    const int lane = __builtin_ctz(lanes);
    alignas(32) double v[4], k[4], e[4];
    _mm256_store_pd(v, values);
    _mm256_store_pd(k, samples);
    _mm256_store_pd(e, entries);
    return {v[lane], static_cast<int32_t>(k[lane]), e[lane]};
}

// Clears the registers' upper halves before the portable tail and the
// return to baseline code: GCC leaves them in use at the end of these
// target("avx2") functions, and the SSE code after them then ran several
// times slower (measured: about 150 ns more per scan).
__attribute__((target("avx2"))) inline void leaveLanes() { _mm256_zeroupper(); }

// A violation scan in the lanes. Each side keeps its sample too: the
// first maximum's, so that the combine takes the first of equal values
// (+0 and -0 among them) as the portable loop does.
struct ViolationLanes {
    __m256d upMax, up, lowMax, low, unordered;
};

__attribute__((target("avx2"))) ViolationLanes startViolationLanes() {
    const __m256d none = _mm256_set1_pd(-1.0), lowest = _mm256_set1_pd(-infinity);
    return {lowest, none, lowest, none, _mm256_setzero_pd()};
}

// scanSample in the lanes: the sides' bits 0 and 1 (inUpSide, inLowSide)
// shifted into the sign bits that the blends read.
__attribute__((target("avx2"))) inline void scanLanes(ViolationLanes& v, __m256d k, __m256d yg, __m256i sides) {
    const __m256d lowest = _mm256_set1_pd(-infinity);
    v.unordered = _mm256_or_pd(v.unordered, _mm256_cmp_pd(yg, yg, _CMP_UNORD_Q));
    const __m256d inUp = _mm256_castsi256_pd(_mm256_slli_epi64(sides, 63));
    const __m256d inLow = _mm256_castsi256_pd(_mm256_slli_epi64(sides, 62));
    const __m256d upValue = _mm256_blendv_pd(lowest, _mm256_xor_pd(yg, _mm256_set1_pd(-0.0)), inUp);
    const __m256d lowValue = _mm256_blendv_pd(lowest, yg, inLow);
    const __m256d upBetter = _mm256_cmp_pd(upValue, v.upMax, _CMP_GT_OQ);
    const __m256d lowBetter = _mm256_cmp_pd(lowValue, v.lowMax, _CMP_GT_OQ);
    v.upMax = _mm256_blendv_pd(v.upMax, upValue, upBetter);
    v.up = _mm256_blendv_pd(v.up, k, upBetter);
    v.lowMax = _mm256_blendv_pd(v.lowMax, lowValue, lowBetter);
    v.low = _mm256_blendv_pd(v.low, k, lowBetter);
}

__attribute__((target("avx2"))) GroupViolation violationOf(const ViolationLanes& lanes) {
    const LaneBest up = firstBest<false>(lanes.upMax, lanes.up, lanes.up);
    const LaneBest low = firstBest<false>(lanes.lowMax, lanes.low, lanes.low);
    GroupViolation v;
    v.upMax = up.value;
    v.up = up.sample;
    v.lowMax = low.value;
    v.unordered = _mm256_movemask_pd(lanes.unordered) != 0;
    return v;
}

template <typename Samples>
__attribute__((target("avx2"))) GroupViolation avx2Scan(const FastSolver& s, Samples at, int32_t from, int32_t to) {
    const double* labels = s.set->labels;
    const double* gradient = s.gradient;
    ViolationLanes lanes = startViolationLanes();
    int32_t p = from;
    for (; p + 4 <= to; p += 4) {
        const __m128i k = at.samples(p);
        const __m256d yg = _mm256_mul_pd(at.load(labels, p, k), at.load(gradient, p, k));
        scanLanes(lanes, _mm256_cvtepi32_pd(k), yg, at.sides(s.sides, p));
    }
    GroupViolation v = violationOf(lanes);
    leaveLanes();
    portableScan(s, p, to, v);
    return v;
}

template <typename Samples>
__attribute__((target("avx2"))) GroupViolation avx2UpdateAndScan(const FastSolver& s, Samples at, const double* Qi,
                                                                 double di, const double* Qj, double dj,
                                                                 int32_t from, int32_t to) {
    const double* labels = s.set->labels;
    double* gradient = s.gradient;
    const __m256d wi = _mm256_set1_pd(di), wj = _mm256_set1_pd(dj);
    ViolationLanes lanes = startViolationLanes();
    int32_t p = from;
    for (; p + 4 <= to; p += 4) {
        const __m128i k = at.samples(p);
        const __m256d change =
            _mm256_add_pd(_mm256_mul_pd(at.load(Qi, p, k), wi), _mm256_mul_pd(at.load(Qj, p, k), wj));
        const __m256d g = _mm256_add_pd(at.load(gradient, p, k), change);
        at.store(gradient, p, g);
        scanLanes(lanes, _mm256_cvtepi32_pd(k), _mm256_mul_pd(at.load(labels, p, k), g),
                  at.sides(s.sides, p));
    }
    GroupViolation v = violationOf(lanes);
    leaveLanes();
    portableUpdateAndScan(s, Qi, di, Qj, dj, p, to, v);
    return v;
}

// The partner scan in the lanes: every lane computes its gain, and the
// candidates' sign bits (in I_low, a positive difference) gate the choice.
template <typename Samples>
__attribute__((target("avx2"))) PartnerChoice avx2Partner(const FastSolver& s, Samples at, PartnerTerms t,
                                                          const double* Qi, int32_t from, int32_t to) {
    const double* labels = s.set->labels;
    const double* gradient = s.gradient;
    const double* diagonal = s.diagonal;
    const __m256d upMax = _mm256_set1_pd(t.upMax), twoYi = _mm256_set1_pd(t.twoYi), Qii = _mm256_set1_pd(t.Qii);
    const __m256d zero = _mm256_setzero_pd(), floor = _mm256_set1_pd(curvatureFloor), sign = _mm256_set1_pd(-0.0);
    __m256d gain = _mm256_set1_pd(infinity), j = _mm256_set1_pd(-1.0), entry = zero;
    int32_t p = from;
    for (; p + 4 <= to; p += 4) {
        const __m128i k = at.samples(p);
        const __m256d y = at.load(labels, p, k);
        const __m256d q = at.load(Qi, p, k);
        const __m256d difference = _mm256_add_pd(upMax, _mm256_mul_pd(y, at.load(gradient, p, k)));
        const __m256d curvature = _mm256_add_pd(_mm256_add_pd(Qii, at.load(diagonal, p, k)),
                                                _mm256_mul_pd(_mm256_xor_pd(y, sign), _mm256_mul_pd(twoYi, q)));
        const __m256d a = _mm256_blendv_pd(floor, curvature, _mm256_cmp_pd(curvature, zero, _CMP_GT_OQ));
        const __m256d g = _mm256_div_pd(_mm256_xor_pd(_mm256_mul_pd(difference, difference), sign), a);
        const __m256d inLow = _mm256_castsi256_pd(_mm256_slli_epi64(at.sides(s.sides, p), 62));
        const __m256d candidate = _mm256_and_pd(inLow, _mm256_cmp_pd(difference, zero, _CMP_GT_OQ));
        const __m256d takes = _mm256_and_pd(candidate, _mm256_cmp_pd(g, gain, _CMP_LT_OQ));
        gain = _mm256_blendv_pd(gain, g, takes);
        j = _mm256_blendv_pd(j, _mm256_cvtepi32_pd(k), takes);
        entry = _mm256_blendv_pd(entry, q, takes);
    }
    const LaneBest lane = firstBest<true>(gain, j, entry);
    PartnerChoice best{lane.value, lane.sample, lane.entry};
    leaveLanes();
    portablePartner(s, t, Qi, p, to, best);
    return best;
}

bool useLanes(int32_t from, int32_t to) { return to - from >= 4 && kernelPath() == KernelPath::avx2; }

// Positions from .. to - 1 (at least one) hold consecutive samples: the
// active list is ascending without repeats.
bool isRun(const int32_t* active, int32_t from, int32_t to) { return active[to - 1] - active[from] == to - 1 - from; }

#endif

}  // namespace

GroupViolation scanViolation(const FastSolver& s, int32_t from, int32_t to) {
#ifdef QUORVEL_AVX2
    if (useLanes(from, to)) {
        if (isRun(s.active, from, to)) return avx2Scan(s, Run{s.active[from] - from}, from, to);
        return avx2Scan(s, Listed{s.active}, from, to);
    }
#endif
    GroupViolation v = emptyViolation();
    portableScan(s, from, to, v);
    return v;
}

GroupViolation updateAndScanRange(const FastSolver& s, const double* Qi, double di, const double* Qj, double dj,
                                  int32_t from, int32_t to) {
#ifdef QUORVEL_AVX2
    if (useLanes(from, to)) {
        if (isRun(s.active, from, to)) {
            return avx2UpdateAndScan(s, Run{s.active[from] - from}, Qi, di, Qj, dj, from, to);
        }
        return avx2UpdateAndScan(s, Listed{s.active}, Qi, di, Qj, dj, from, to);
    }
#endif
    GroupViolation v = emptyViolation();
    portableUpdateAndScan(s, Qi, di, Qj, dj, from, to, v);
    return v;
}

PartnerChoice scanPartner(const FastSolver& s, const GroupViolation& v, const double* Qi, int32_t from, int32_t to) {
    const PartnerTerms t = partnerTerms(s, v);
#ifdef QUORVEL_AVX2
    if (useLanes(from, to)) {
        if (isRun(s.active, from, to)) return avx2Partner(s, Run{s.active[from] - from}, t, Qi, from, to);
        return avx2Partner(s, Listed{s.active}, t, Qi, from, to);
    }
#endif
    PartnerChoice best{infinity, -1, 0.0};
    portablePartner(s, t, Qi, from, to, best);
    return best;
}

}  // namespace quorvel
