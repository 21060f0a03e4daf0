// The fast solver's step scans on both kernel paths against their
// definitions, computed here another way: the extreme value first, then the
// first position that attains it. The fixtures draw every value from a few,
// so that ties (+0 and -0 among them) are everywhere; one holds NaN and
// infinite gradients and column entries; the active lists are every sample,
// a run that starts past sample 0, and a shrunken list with gaps; the
// ranges start and end at every offset of a four-lane register.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernel_batch.h"
#include "step_scans.h"

namespace quorvel::testing {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// y, G, diagonal, Qi, Qj and sides are indexed by sample number. active holds ascending sample
// numbers, and the scans' from and to are positions in active, not samples.
struct Fixture {
    std::string name;
    std::vector<double> y, G, diagonal, Qi, Qj;
    std::vector<uint8_t> sides;
    std::vector<int32_t> active;
};

enum class ActiveList { every, laterRun, shrunken };

Fixture fixture(const char* name, ActiveList list, bool extremes, uint32_t seed) {
    // 41 is ten registers of four and one more, so a scan of the full list has a remainder to
    // handle.
    constexpr int32_t n = 41;
    std::mt19937 rng(seed);
    // Reduces raw generator output instead of using a standard distribution, whose results differ
    // between libraries; a seed gives the same fixture everywhere. The order of the draws below is
    // part of that.
    auto pick = [&](std::vector<double> values) { return values[rng() % values.size()]; };
    std::vector<double> gradients{-1.5, -1.0, -0.5, -0.0, 0.0, 0.5, 1.0};
    std::vector<double> entries{-0.5, 0.0, 0.5, 1.0};
    if (extremes) {
        gradients.insert(gradients.end(), {nan, inf, -inf});
        entries.push_back(nan);
    }
    Fixture f;
    f.name = name;
    for (int32_t k = 0; k < n; ++k) {
        f.y.push_back(rng() % 2 == 0 ? 1.0 : -1.0);
        f.G.push_back(pick(gradients));
        f.diagonal.push_back(pick({1.0, 2.0}));
        f.Qi.push_back(pick(entries));
        f.Qj.push_back(pick(entries));
        f.sides.push_back(static_cast<uint8_t>(rng() % 4));
        // A later run keeps samples 3 to 40 without gaps. The shrunken list drops a sample
        // whenever its extra draw is divisible by 3, about one in three.
        const bool kept = list == ActiveList::every || (list == ActiveList::laterRun ? k >= 3 : rng() % 3 != 0);
        if (kept) f.active.push_back(k);
    }
    return f;
}

std::vector<Fixture> fixtures() {
    return {fixture("every sample", ActiveList::every, false, 1),
            fixture("a later run", ActiveList::laterRun, false, 2),
            fixture("shrunken", ActiveList::shrunken, false, 3),
            fixture("NaN and Inf, every sample", ActiveList::every, true, 4),
            fixture("NaN and Inf, shrunken", ActiveList::shrunken, true, 5)};
}

// The solver record the scans read, over f's arrays and gradient G.
struct View {
    // solver points at this set and at the vectors of f and G, so those must outlive the view, and
    // a copied view would still refer to the first one's set. G is passed separately so that a
    // test can scan or update a copy of the gradients.
    SampleSet set;
    FastSolver solver;
    View(Fixture& f, std::vector<double>& G) {
        set.sampleCount = static_cast<uint32_t>(f.y.size());
        set.labels = f.y.data();
        solver.set = &set;
        solver.gradient = G.data();
        solver.diagonal = f.diagonal.data();
        solver.sides = f.sides.data();
        solver.active = f.active.data();
    }
};

// Of the samples of positions from .. to - 1 whose value(k) is not NaN:
// the best value by better, then the first sample holding it (-1: none).
template <typename Value, typename Better>
int32_t firstBest(const Fixture& f, int32_t from, int32_t to, Value value, Better better) {
    bool any = false;
    double best = 0.0;
    for (int32_t p = from; p < to; ++p) {
        const double x = value(f.active[p]);
        if (std::isnan(x)) continue;
        // Only a strictly better value replaces best. Zeros compare equal whatever their sign, so
        // of -0.0 and 0.0 the earlier position is the one found below.
        if (!any || better(x, best)) best = x;
        any = true;
    }
    for (int32_t p = from; p < to && any; ++p) {
        if (value(f.active[p]) == best) return f.active[p];
    }
    return -1;
}

GroupViolation expectedViolation(const Fixture& f, const std::vector<double>& G, int32_t from, int32_t to) {
    const auto yg = [&](int32_t k) { return f.y[k] * G[k]; };
    // NaN marks a sample as no candidate, which firstBest skips. A value of -inf is excluded as
    // well, so a range holding nothing better gives -1 and -inf, just like an empty one. With y =
    // -1 and G = 0.5 the up value is 0.5 and the low value -0.5.
    const auto up = [&](int32_t k) { return (f.sides[k] & inUpSide) != 0 && -yg(k) > -inf ? -yg(k) : nan; };
    const auto low = [&](int32_t k) { return (f.sides[k] & inLowSide) != 0 && yg(k) > -inf ? yg(k) : nan; };
    const auto larger = [](double a, double b) { return a > b; };
    GroupViolation v;
    v.up = firstBest(f, from, to, up, larger);
    // Read again from the sample found, so that the sign of a zero is that sample's own.
    v.upMax = v.up < 0 ? -inf : up(v.up);
    const int32_t lowAt = firstBest(f, from, to, low, larger);
    v.lowMax = lowAt < 0 ? -inf : low(lowAt);
    // Looks at each active sample of the range, even one on neither side, which the two searches
    // above pass over.
    for (int32_t p = from; p < to; ++p) v.unordered = v.unordered || std::isnan(yg(f.active[p]));
    return v;
}

// v.up must be a real sample, not -1, because its label and diagonal are read at once.
PartnerChoice expectedPartner(const Fixture& f, const GroupViolation& v, int32_t from, int32_t to) {
    const double twoYi = 2.0 * f.y[v.up], Qii = f.diagonal[v.up];
    const auto gain = [&](int32_t k) {
        const double b = v.upMax + f.y[k] * f.G[k];
        // The negated test also rejects a NaN b, such as an infinite upMax plus a product of -inf.
        if ((f.sides[k] & inLowSide) == 0 || !(b > 0.0)) return nan;
        const double curvature = (Qii + f.diagonal[k]) + -f.y[k] * (twoYi * f.Qi[k]);
        // With upMax 0.5, y_k G_k 1, equal labels, diagonals 1 and 2 and entry 0.5, b is 1.5, the
        // curvature 3 - 1 = 2 and the gain -2.25 / 2 = -1.125. Diagonals 1 and 1 with entry 1 give
        // curvature 0, which takes the floor; so does a NaN entry, which therefore does not rule
        // the sample out.
        return -(b * b) / (curvature > 0.0 ? curvature : curvatureFloor);
    };
    const int32_t j = firstBest(f, from, to, gain, [](double a, double b) { return a < b; });
    if (j < 0) return {inf, -1, 0.0};
    return {gain(j), j, f.Qi[j]};
}

// Bit for bit, any NaN standing for any other.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

void expectSame(const GroupViolation& got, const GroupViolation& want, const std::string& where) {
    // EXPECT_EQ on the doubles would pass -0.0 for 0.0 and fail on two NaNs.
    EXPECT_TRUE(same(got.upMax, want.upMax)) << where << ": upMax " << got.upMax << " against " << want.upMax;
    EXPECT_EQ(got.up, want.up) << where;
    EXPECT_TRUE(same(got.lowMax, want.lowMax)) << where << ": lowMax " << got.lowMax << " against " << want.lowMax;
    EXPECT_EQ(got.unordered, want.unordered) << where;
}

// Every range whose ends lie near the list's ends, across four lanes.
std::vector<std::pair<int32_t, int32_t>> ranges(int32_t n) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t from : {0, 1, 2, 3, 5}) {
        // The four ends near n give each remainder modulo four. The ends near from give lengths 0,
        // 1, 3, 4, 5 and 9: empty, around one register, and just past two.
        for (int32_t to : {n, n - 1, n - 2, n - 3, from, from + 1, from + 3, from + 4, from + 5, from + 9}) {
            if (from <= to && to <= n) out.emplace_back(from, to);
        }
    }
    return out;
}

class StepScans : public ::testing::TestWithParam<KernelPath> {
protected:
    void SetUp() override { useKernelPath(GetParam()); }
    // The chosen path outlasts the test that set it, so avx2 is put back for whatever runs next.
    void TearDown() override { useKernelPath(KernelPath::avx2); }
};

TEST_P(StepScans, FindTheFirstMaximalViolation) {
    for (Fixture f : fixtures()) {
        View view(f, f.G);
        for (const auto& [from, to] : ranges(static_cast<int32_t>(f.active.size()))) {
            const std::string where = f.name + " " + std::to_string(from) + ".." + std::to_string(to);
            expectSame(scanViolation(view.solver, from, to), expectedViolation(f, f.G, from, to), where);
        }
    }
}

TEST_P(StepScans, UpdateTheRangesGradientsAndScanThem) {
    for (Fixture f : fixtures()) {
        for (const auto& [from, to] : ranges(static_cast<int32_t>(f.active.size()))) {
            const std::string where = f.name + " " + std::to_string(from) + ".." + std::to_string(to);
            const double di = 0.375, dj = -1.25;
            std::vector<double> G = f.G, want = f.G;
            // Computed from the untouched f.G, and only for active samples in the range. For G =
            // -1, entries 0.5 and 1: -1 + (0.1875 - 1.25) = -2.0625.
            for (int32_t p = from; p < to; ++p) {
                const int32_t k = f.active[p];
                want[k] = f.G[k] + (f.Qi[k] * di + f.Qj[k] * dj);
            }
            View view(f, G);
            const GroupViolation v = updateAndScanRange(view.solver, f.Qi.data(), di, f.Qj.data(), dj, from, to);
            // Covers all samples, not just the range, so a write to an inactive sample or past
            // either end shows up.
            for (std::size_t k = 0; k < G.size(); ++k) {
                EXPECT_TRUE(same(G[k], want[k])) << where << ": G of sample " << k;
            }
            // The scan must see the gradients after the update, hence want and not f.G.
            expectSame(v, expectedViolation(f, want, from, to), where);
        }
    }
}

TEST_P(StepScans, FindTheFirstPartnerOfLeastGain) {
    for (Fixture f : fixtures()) {
        View view(f, f.G);
        for (const auto& [from, to] : ranges(static_cast<int32_t>(f.active.size()))) {
            // upMax is set freely instead of taken from sample v.up. At -0.5 only products above
            // 0.5 qualify; at inf each finite product gives a gain of -inf, so all of those tie
            // and the first position must win.
            for (double upMax : {-0.5, 0.0, 0.5, 1.5, inf}) {
                GroupViolation v;
                v.up = f.active[from % f.active.size()];
                v.upMax = upMax;
                const std::string where = f.name + " " + std::to_string(from) + ".." + std::to_string(to) +
                                          ", -y_i G_i " + std::to_string(upMax);
                const PartnerChoice got = scanPartner(view.solver, v, f.Qi.data(), from, to);
                const PartnerChoice want = expectedPartner(f, v, from, to);
                EXPECT_EQ(got.j, want.j) << where;
                EXPECT_TRUE(same(got.gain, want.gain)) << where << ": " << got.gain << " against " << want.gain;
                EXPECT_TRUE(same(got.entry, want.entry)) << where;
            }
        }
    }
}

// The expected results do not depend on the path, so passing on both also means the two paths
// agree with each other.
INSTANTIATE_TEST_SUITE_P(BothPaths, StepScans, ::testing::Values(KernelPath::portable, KernelPath::avx2));

}  // namespace
}  // namespace quorvel::testing
