#include "pair_step.h"

#include <cmath>

#include "error_cache_pass.h"

namespace quorvel {

namespace {

// The six kernel values between the two samples of a step.
struct PairKernels {
    double ksPP, ktPP, ksPQ, ktPQ, ksQQ, ktQQ;
};

// The segment [lo, hi] for q's new multiplier. Needs only multipliers and
// labels, so it is tested before anything costly; it is empty when lo == hi.
bool segmentOf(double aP, double aQ, double s, double C, double& lo, double& hi) {
    if (s < 0) {
        lo = aQ - aP;
        if (lo < 0) lo = 0;
        hi = C + aQ - aP;
        if (hi > C) hi = C;
    } else {
        hi = aQ + aP;
        lo = hi - C;
        if (lo < 0) lo = 0;
        if (hi > C) hi = C;
    }
    return !(lo == hi);
}

// The kernel of a row with itself from its self sums; a Gaussian one is a
// constant when every feature is finite.
double selfKernel(const SolverRun& run, const KernelSpec& kernelSpec, double constant, double selfDot,
                  double selfDistance) {
    if (isLinear(kernelSpec)) return selfDot;
    if (run.rowsFinite) return constant;
    return kernelFromRaw(kernelSpec, 0.0, selfDistance);
}

// Ks(p,p) and Kt(p,p), once per examination.
void computeSelf(const SolverRun& run, ExaminedSample& p) {
    if (p.haveSelf) return;
    const SampleSet& set = run.training.set;
    const KernelSetup& kernels = run.training.kernels;
    double dot = 0, distance = 0;
    if (run.plan.needDot || (run.plan.needDistance && !run.rowsFinite)) {
        const RawSums sums{run.plan.needDot ? &dot : nullptr, run.plan.needDistance ? &distance : nullptr};
        rawSums(FixedRow::first, set.rows[p.index], set.rows, &p.index, 1, set.dimension, sums);
    }
    p.sharedSelf = selfKernel(run, kernels.sharedKernel, run.sharedSelfGaussian, dot, distance);
    p.taskSelf = run.plan.sameValues ? p.sharedSelf
                                     : selfKernel(run, kernels.taskKernel, run.taskSelfGaussian, dot, distance);
    p.haveSelf = true;
}

// Ks(p,q), Kt(p,q), Ks(q,q) and Kt(q,q) for the partners in q, in one pass
// over their rows per kernel kind.
void partnerKernels(const SolverRun& run, int32_t p, const int32_t* q, int32_t count, double* ksPQ, double* ktPQ,
                    double* ksQQ, double* ktQQ) {
    const SampleSet& set = run.training.set;
    const KernelSetup& kernels = run.training.kernels;
    const KernelPlan& plan = run.plan;
    double dot[PartnerWindow::largest], distance[PartnerWindow::largest];
    double selfDot[PartnerWindow::largest], selfDistance[PartnerWindow::largest];
    const RawSums sums{plan.needDot ? dot : nullptr, plan.needDistance ? distance : nullptr,
                       plan.needDot ? selfDot : nullptr,
                       plan.needDistance && !run.rowsFinite ? selfDistance : nullptr};
    rawSums(FixedRow::first, set.rows[p], set.rows, q, count, set.dimension, sums);
    for (int32_t j = 0; j < count; ++j) {
        ksPQ[j] = kernelAt(kernels.sharedKernel, dot, distance, j);
        ktPQ[j] = plan.sameValues ? ksPQ[j] : kernelAt(kernels.taskKernel, dot, distance, j);
        ksQQ[j] = selfKernel(run, kernels.sharedKernel, run.sharedSelfGaussian, selfDot[j], selfDistance[j]);
        ktQQ[j] = plan.sameValues ? ksQQ[j]
                                  : selfKernel(run, kernels.taskKernel, run.taskSelfGaussian, selfDot[j],
                                               selfDistance[j]);
    }
}

// Fills the window with the partners the scan tries from q on: those whose
// segment is not empty (the others fail before any kernel is needed), and
// in a non-bound scan only non-bound ones. Failed attempts change no
// multiplier, so the tests give the answers the attempts will get.
void fillWindow(const SolverRun& run, ExaminedSample& examined, int32_t q) {
    const SampleSet& set = run.training.set;
    const SolverState& state = run.training.state;
    PartnerWindow& w = examined.window;
    const int32_t p = examined.index;
    const double aP = state.alpha[p];
    const double yP = set.labels[p];
    w.count = 0;
    w.cursor = 0;
    auto consider = [&](int32_t i) {
        double lo, hi;
        if (i != p && segmentOf(aP, state.alpha[i], set.labels[i] * yP, state.C, lo, hi)) w.index[w.count++] = i;
    };
    if (examined.scan == PartnerScan::nonBound && run.haveBits) {
        // The list holds the non-bound samples in ascending order; the
        // block's bound ones, most of it with a large C, are not visited.
        const int32_t* list = run.bits.nonBoundList;
        const auto count = static_cast<int32_t>(run.bits.nonBoundCount);
        for (int32_t j = firstNonBoundFrom(run, q); j < count && list[j] <= examined.block.last && w.count < w.next;
             ++j) {
            consider(list[j]);
        }
    } else {
        for (int32_t i = q; i <= examined.block.last && w.count < w.next; ++i) {
            if (examined.scan == PartnerScan::nonBound && !isNonBound(state.alpha[i], state.C)) continue;
            consider(i);
        }
    }
    partnerKernels(run, p, w.index, w.count, w.ksPQ, w.ktPQ, w.ksQQ, w.ktQQ);
    if (w.next < PartnerWindow::largest) w.next *= 2;
}

// The six kernel values between the examined sample and the partner at
// entry e of its window.
PairKernels windowKernels(const ExaminedSample& p, int32_t e) {
    const PartnerWindow& w = p.window;
    return {p.sharedSelf, p.taskSelf, w.ksPQ[e], w.ktPQ[e], w.ksQQ[e], w.ktQQ[e]};
}

// The six kernel values between the two samples of a step.
PairKernels pairKernels(const SolverRun& run, ExaminedSample& p, int32_t q) {
    computeSelf(run, p);
    PairKernels k{};
    k.ksPP = p.sharedSelf;
    k.ktPP = p.taskSelf;
    if (p.scan == PartnerScan::single) {
        partnerKernels(run, p.index, &q, 1, &k.ksPQ, &k.ktPQ, &k.ksQQ, &k.ktQQ);
        return k;
    }
    PartnerWindow& w = p.window;
    while (w.cursor < w.count && w.index[w.cursor] < q) ++w.cursor;
    if (w.cursor >= w.count || w.index[w.cursor] != q) fillWindow(run, p, q);
    return windowKernels(p, w.cursor);
}

// The values a step reads before it moves anything.
struct PairInputs {
    double aP, yP, eP, aQ, yQ, eQ, s, bP, bQ;
};

// The values a step with partner q reads before it moves anything, all but
// q's error, which waits for the segment test.
PairInputs pairInputs(const SolverRun& run, const ExaminedSample& examined, int32_t q) {
    const SampleSet& set = run.training.set;
    const SolverState& state = run.training.state;
    PairInputs in{};
    in.aP = state.alpha[examined.index];
    in.yP = set.labels[examined.index];
    in.eP = examined.error;
    in.aQ = state.alpha[q];
    in.yQ = set.labels[q];
    in.s = in.yQ * in.yP;
    return in;
}

// new_q for q's error eQ, with positive curvature, as the step computes it.
double clippedStep(const PairInputs& in, double eQ, double lo, double hi, double eta) {
    double newQ = (in.eP - eQ) * in.yQ / eta + in.aQ;
    if (newQ < lo) {
        newQ = lo;
    } else if (newQ > hi) {
        newQ = hi;
    }
    return newQ;
}

// The curvature of the objective along the step's line.
double curvature(const SolverRun& run, const PairKernels& k) {
    return run.inverseMu * k.ktPP + k.ksPP - k.ksPQ * 2 - run.twoOverMu * k.ktPQ + k.ksQQ + run.inverseMu * k.ktQQ;
}

// The minimum-progress test: q's multiplier moving from aQ to newQ is too
// little to count as a step.
bool tooLittleProgress(double newQ, double aQ) {
    return (newQ + aQ + stepEpsilon) * stepEpsilon > std::fabs(newQ - aQ);
}

// True when the step fails its minimum-progress test for every error of q
// in [errorLo, errorHi]. With eta > 0 and lo <= hi, new_q is
// monotone in q's error, each rounding being monotone, so it lies between
// its values at the ends. On that range the test's left side, monotone in
// new_q, is least at the lower end, and |new_q - a_q| is largest at one of
// the ends: if the least left side beats both, every new_q fails.
bool failsThroughout(const PairInputs& in, double lo, double hi, double eta, double errorLo, double errorHi) {
    const double v1 = clippedStep(in, errorLo, lo, hi, eta);
    const double v2 = clippedStep(in, errorHi, lo, hi, eta);
    const double least = v1 < v2 ? v1 : v2, most = v1 < v2 ? v2 : v1;
    if (!std::isfinite(least) || !std::isfinite(most)) return false;
    const double margin = (least + in.aQ + stepEpsilon) * stepEpsilon;
    return margin > std::fabs(least - in.aQ) && margin > std::fabs(most - in.aQ);
}

// The same for an enclosure of q's error (linear_bound.h, gaussian_check.h).
bool surelyTooLittleProgress(SolverRun& run, const PairInputs& in, double lo, double hi, double eta, int32_t q) {
    if (!(eta > 0) || !std::isfinite(eta) || !(lo <= hi) || !worthEnclosing(run, q)) return false;
    if (!std::isfinite(in.eP) || !std::isfinite(in.yQ) || !std::isfinite(in.aQ)) return false;
    double errorLo, errorHi;
    if (enclosedError(run.linear, run.training, q, errorLo, errorHi)) {
        return failsThroughout(in, lo, hi, eta, errorLo, errorHi);
    }
    if (!enclosedErrorGaussian(run, q, errorLo, errorHi)) return false;
    if (failsThroughout(in, lo, hi, eta, errorLo, errorHi)) return true;
    rememberEnclosedError(run, q);  // the exact error from the same sums, for the step to read
    return false;
}

// The dual objective (up to a constant shared by both ends) with q's
// multiplier at qEnd and p's at pEnd, from the end-point linear terms fP, fQ.
double endObjective(double pEnd, double qEnd, double fP, double fQ, double s, const PairKernels& k,
                    double inverseMu) {
    return pEnd * fP + fQ * qEnd + pEnd * 0.5 * pEnd * k.ksPP + qEnd * 0.5 * qEnd * k.ksQQ +
           pEnd * s * qEnd * k.ksPQ +
           (qEnd * 0.5 * qEnd * k.ktQQ + pEnd * 0.5 * pEnd * k.ktPP + pEnd * s * qEnd * k.ktPQ) * inverseMu;
}

// With no positive curvature the optimum lies at an end: take the end whose
// objective is lower by more than stepEpsilon, else stay where q is.
double chooseEnd(const PairInputs& in, const PairKernels& k, double lo, double hi, double inverseMu) {
    const double fP = (in.eP - in.bP) * in.yP - k.ksPP * in.aP - in.s * in.aQ * k.ksPQ -
                      inverseMu * in.aP * k.ktPP - inverseMu * in.s * in.aQ * k.ktPQ;
    const double fQ = (in.eQ - in.bQ) * in.yQ - k.ksQQ * in.aQ - in.s * in.aP * k.ksPQ -
                      inverseMu * in.aQ * k.ktQQ - inverseMu * in.s * in.aP * k.ktPQ;
    const double pAtLo = (in.aQ - lo) * in.s + in.aP;
    const double pAtHi = (in.aQ - hi) * in.s + in.aP;
    const double objLo = endObjective(pAtLo, lo, fP, fQ, in.s, k, inverseMu);
    const double objHi = endObjective(pAtHi, hi, fP, fQ, in.s, k, inverseMu);
    if (objLo > objHi + stepEpsilon) return hi;
    if (objHi - stepEpsilon > objLo) return lo;
    return in.aQ;
}

}  // namespace

void startScan(ExaminedSample& examined, PartnerScan scan, const TaskBlock& block) {
    examined.scan = scan;
    examined.block = block;
    examined.window.count = 0;
    examined.window.cursor = 0;
}

namespace {

// Whether the attempt with the partner at entry e of the window surely
// fails: the attempt's own operations up to its minimum-progress test, on
// the values it would read. Unsure (false) where the attempt would take
// another path: a bound partner, whose error it reads otherwise, or no
// positive curvature.
bool refusedForProgress(const SolverRun& run, const ExaminedSample& examined, int32_t e) {
    const SolverState& state = run.training.state;
    const int32_t q = examined.window.index[e];
    const PairInputs in = pairInputs(run, examined, q);
    double lo, hi;
    if (!segmentOf(in.aP, in.aQ, in.s, state.C, lo, hi)) return true;
    if (!isNonBound(in.aQ, state.C)) return false;
    const double eta = curvature(run, windowKernels(examined, e));
    if (!(eta > 0)) return false;
    return tooLittleProgress(clippedStep(in, state.errorCache[q], lo, hi, eta), in.aQ);
}

}  // namespace

int32_t firstHopefulPartner(SolverRun& run, ExaminedSample& examined, int32_t q) {
    computeSelf(run, examined);
    PartnerWindow& w = examined.window;
    while (q <= examined.block.last) {
        while (w.cursor < w.count && w.index[w.cursor] < q) ++w.cursor;
        if (w.cursor >= w.count) fillWindow(run, examined, q);
        if (w.count == 0) break;
        for (; w.cursor < w.count; ++w.cursor) {
            if (!refusedForProgress(run, examined, w.cursor)) return w.index[w.cursor];
        }
        q = w.index[w.count - 1] + 1;
    }
    return examined.block.last + 1;
}

int32_t pairStep(Training& training, int32_t p, int32_t q) {
    if (p == q) return 0;
    SolverRun run(training, false);
    ExaminedSample examined(p, runError(run, p));
    return pairStepInRun(run, examined, q);
}

int32_t pairStepInRun(SolverRun& run, ExaminedSample& examined, int32_t q) {
    const int32_t p = examined.index;
    if (p == q) return 0;
    const SampleSet& set = run.training.set;
    SolverState& state = run.training.state;
    const double C = state.C;
    PairInputs in = pairInputs(run, examined, q);

    double lo, hi;
    if (!segmentOf(in.aP, in.aQ, in.s, C, lo, hi)) return 0;

    const PairKernels k = pairKernels(run, examined, q);
    const double inverseMu = run.inverseMu;
    const double eta = curvature(run, k);
    // Only now q's error: the segment needs multipliers and labels alone,
    // and a step that surely makes too little progress needs no exact error.
    if (surelyTooLittleProgress(run, in, lo, hi, eta, q)) return 0;
    in.eQ = runError(run, q);
    in.bP = state.taskBias[set.taskIds[p] - 1];
    in.bQ = state.taskBias[set.taskIds[q] - 1];

    double newQ;
    if (eta > 0) {
        newQ = clippedStep(in, in.eQ, lo, hi, eta);
    } else {
        newQ = chooseEnd(in, k, lo, hi, inverseMu);
    }
    if (tooLittleProgress(newQ, in.aQ)) return 0;

    double newP = (in.aQ - newQ) * in.s + in.aP;
    if (newP < 0) {
        newQ = newQ + newP * in.s;
        newP = 0;
    } else if (newP > C) {
        newQ = newQ + (newP - C) * in.s;
        newP = C;
    }
    // When q lands on the end of its segment that stands for p reaching a
    // bound, the constraint's rounding leaves p a residue (2.8e-17, or one
    // ulp below C) off that bound. Left there, p would count as non-bound
    // with a zero cached error it does not have, and training would stop
    // short of the optimum. The lower test scales with the pair's own
    // multipliers, where the residue comes from, not with C: with C = Inf
    // (a hard margin) a C-scaled test would zero every multiplier.
    if (0 < newP && newP < (in.aP + in.aQ) * boundResidue) {
        newP = 0;
    } else if (newP < C && newP > C - (C * boundResidue)) {
        newP = C;
    }

    const double tP = (newP - in.aP) * in.yP;
    const double tQ = (newQ - in.aQ) * in.yQ;
    const double biasP = in.bP - in.eP - tP * k.ksPP - tQ * k.ksPQ - (tQ * k.ktPQ + tP * k.ktPP) * inverseMu;
    const double biasQ = in.bQ - in.eQ - tP * k.ksPQ - tQ * k.ksQQ - (tQ * k.ktQQ + tP * k.ktPQ) * inverseMu;
    double newBias;
    if (0 < newP && newP < C) {
        newBias = biasP;
    } else if (0 < newQ && newQ < C) {
        newBias = biasQ;
    } else {
        newBias = (biasQ + biasP) * 0.5;
    }
    state.taskBias[set.taskIds[p] - 1] = newBias;

    updateErrorCache(run, p, q, tP, tQ, newBias - in.bP);
    if (run.gaussian.usable) {
        logStep(run.gaussian, {-1, p, q, in.aP, newP, in.aQ, newQ, set.taskIds[p], in.bP, newBias});
    }
    forgetBoundErrors(run);
    state.errorCache[p] = 0;
    state.errorCache[q] = 0;
    if (run.memo) {
        // A partner that ends bound has no error known yet.
        if (!isNonBound(newP, C)) state.errorCache[p] = noMemo();
        if (!isNonBound(newQ, C)) state.errorCache[q] = noMemo();
    }
    noteMultiplier(run, p, newP);
    noteMultiplier(run, q, newQ);
    noteNewMultiplier(run.linear, run.training, p, newP);
    noteNewMultiplier(run.linear, run.training, q, newQ);
    state.alpha[p] = newP;
    state.alpha[q] = newQ;
    return 1;
}

}  // namespace quorvel
