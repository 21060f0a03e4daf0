#include "pair_step.h"

#include <cmath>

namespace quorvel {

namespace {

// The six kernel values between the two samples of a step.
struct PairKernels {
    double ksPP, ktPP, ksPQ, ktPQ, ksQQ, ktQQ;
};

// The kernels of a row with itself from its self sums; a Gaussian one is a
// constant when every feature is finite.
double selfKernel(const SolverRun& run, const KernelSpec& spec, double shared, double selfDot, double selfDistance) {
    if (isLinear(spec)) return selfDot;
    if (run.rowsFinite) return shared;
    return kernelFromRaw(spec, 0.0, selfDistance);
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

// The six kernel values between the two samples of a step: the examined
// sample's own two from the examination, the other four in one pass over
// q's row.
PairKernels pairKernels(const SolverRun& run, ExaminedSample& p, int32_t q) {
    computeSelf(run, p);
    const SampleSet& set = run.training.set;
    const KernelSetup& kernels = run.training.kernels;
    const KernelPlan& plan = run.plan;
    double dot = 0, distance = 0, selfDot = 0, selfDistance = 0;
    const RawSums sums{plan.needDot ? &dot : nullptr, plan.needDistance ? &distance : nullptr,
                       plan.needDot ? &selfDot : nullptr,
                       plan.needDistance && !run.rowsFinite ? &selfDistance : nullptr};
    rawSums(FixedRow::first, set.rows[p.index], set.rows, &q, 1, set.dimension, sums);
    PairKernels k{};
    k.ksPP = p.sharedSelf;
    k.ktPP = p.taskSelf;
    k.ksPQ = kernelAt(kernels.sharedKernel, &dot, &distance, 0);
    k.ktPQ = plan.sameValues ? k.ksPQ : kernelAt(kernels.taskKernel, &dot, &distance, 0);
    k.ksQQ = selfKernel(run, kernels.sharedKernel, run.sharedSelfGaussian, selfDot, selfDistance);
    k.ktQQ = plan.sameValues ? k.ksQQ
                             : selfKernel(run, kernels.taskKernel, run.taskSelfGaussian, selfDot, selfDistance);
    return k;
}

// The values a step reads before it moves anything.
struct PairInputs {
    double aP, yP, eP, aQ, yQ, eQ, s, bP, bQ;
};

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

// Adds the step's change to the cached error of every sample that was
// non-bound before the step: shared terms for all tasks, task terms and the
// bias change only for the pair's task. The non-bound samples go in chunks,
// their kernel values with p and with q computed side by side.
void updateErrorCache(SolverRun& run, int32_t p, int32_t q, double tP, double tQ, double deltaBias) {
    const SampleSet& set = run.training.set;
    const KernelSetup& kernels = run.training.kernels;
    SolverState& state = run.training.state;
    const KernelPlan& plan = run.plan;
    const double inverseMu = run.inverseMu;
    const int32_t task = set.taskIds[p];
    const int32_t n = static_cast<int32_t>(set.sampleCount);
    constexpr int32_t chunk = 128;
    int32_t indices[chunk];
    double dotP[chunk], distanceP[chunk], dotQ[chunk], distanceQ[chunk];
    const RawSums sumsP{plan.needDot ? dotP : nullptr, plan.needDistance ? distanceP : nullptr};
    const RawSums sumsQ{plan.needDot ? dotQ : nullptr, plan.needDistance ? distanceQ : nullptr};
    int32_t i = 0;
    while (i < n) {
        int32_t count = 0;
        for (; i < n && count < chunk; ++i) {
            if (isNonBound(state.alpha[i], state.C)) indices[count++] = i;
        }
        rawSums(FixedRow::first, set.rows[p], set.rows, indices, count, set.dimension, sumsP);
        rawSums(FixedRow::first, set.rows[q], set.rows, indices, count, set.dimension, sumsQ);
        for (int32_t j = 0; j < count; ++j) {
            const int32_t c = indices[j];
            const double ksP = kernelAt(kernels.sharedKernel, dotP, distanceP, j);
            const double ksQ = kernelAt(kernels.sharedKernel, dotQ, distanceQ, j);
            const double shared = ksP * tP + state.errorCache[c] + ksQ * tQ;
            if (set.taskIds[c] == task) {
                const double ktQ = plan.sameValues ? ksQ : kernelAt(kernels.taskKernel, dotQ, distanceQ, j);
                const double ktP = plan.sameValues ? ksP : kernelAt(kernels.taskKernel, dotP, distanceP, j);
                state.errorCache[c] = shared + (ktQ * tQ + ktP * tP) * inverseMu + deltaBias;
            } else {
                state.errorCache[c] = shared;
            }
        }
    }
}

}  // namespace

int32_t pairStep(Training& training, int32_t p, int32_t q) {
    if (p == q) return 0;
    SolverRun run(training, false);
    ExaminedSample examined{p, runError(run, p)};
    return pairStepInRun(run, examined, q);
}

int32_t pairStepInRun(SolverRun& run, ExaminedSample& examined, int32_t q) {
    const int32_t p = examined.index;
    if (p == q) return 0;
    const SampleSet& set = run.training.set;
    SolverState& state = run.training.state;
    const double C = state.C;
    PairInputs in{};
    in.aP = state.alpha[p];
    in.yP = set.labels[p];
    in.eP = examined.error;
    in.aQ = state.alpha[q];
    in.yQ = set.labels[q];
    in.s = in.yQ * in.yP;

    double lo, hi;
    if (in.s < 0) {
        lo = in.aQ - in.aP;
        if (lo < 0) lo = 0;
        hi = C + in.aQ - in.aP;
        if (hi > C) hi = C;
    } else {
        hi = in.aQ + in.aP;
        lo = hi - C;
        if (lo < 0) lo = 0;
        if (hi > C) hi = C;
    }
    if (lo == hi) return 0;
    // Only now: the segment test needs multipliers and labels alone.
    in.eQ = runError(run, q);

    const PairKernels k = pairKernels(run, examined, q);
    const double inverseMu = run.inverseMu;
    const double twoOverMu = run.twoOverMu;
    const double eta = inverseMu * k.ktPP + k.ksPP - k.ksPQ * 2 - twoOverMu * k.ktPQ + k.ksQQ + inverseMu * k.ktQQ;
    in.bP = state.taskBias[set.taskIds[p] - 1];
    in.bQ = state.taskBias[set.taskIds[q] - 1];

    double newQ;
    if (eta > 0) {
        newQ = (in.eP - in.eQ) * in.yQ / eta + in.aQ;
        if (newQ < lo) {
            newQ = lo;
        } else if (newQ > hi) {
            newQ = hi;
        }
    } else {
        newQ = chooseEnd(in, k, lo, hi, inverseMu);
    }
    if ((newQ + in.aQ + stepEpsilon) * stepEpsilon > std::fabs(newQ - in.aQ)) return 0;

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
    forgetBoundErrors(run);
    state.errorCache[p] = 0;
    state.errorCache[q] = 0;
    if (run.memo) {
        // A partner that ends bound has no error known yet.
        if (!isNonBound(newP, C)) state.errorCache[p] = noMemo();
        if (!isNonBound(newQ, C)) state.errorCache[q] = noMemo();
    }
    state.alpha[p] = newP;
    state.alpha[q] = newQ;
    return 1;
}

}  // namespace quorvel
