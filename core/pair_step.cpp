#include "pair_step.h"

#include <cmath>

namespace quorvel {

namespace {

// The six kernel values between the two samples of a step.
struct PairKernels {
    double ksPP, ktPP, ksPQ, ktPQ, ksQQ, ktQQ;
};

PairKernels pairKernels(const Training& training, int32_t p, int32_t q) {
    const SampleSet& set = training.set;
    const KernelSetup& k = training.kernels;
    const double* rp = set.rows[p];
    const double* rq = set.rows[q];
    const int32_t d = set.dimension;
    return {kernelValue(rp, rp, d, k.sharedKernel), kernelValue(rp, rp, d, k.taskKernel),
            kernelValue(rp, rq, d, k.sharedKernel), kernelValue(rp, rq, d, k.taskKernel),
            kernelValue(rq, rq, d, k.sharedKernel), kernelValue(rq, rq, d, k.taskKernel)};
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
// bias change only for the pair's task.
void updateErrorCache(Training& training, int32_t p, int32_t q, double tP, double tQ, double deltaBias) {
    const SampleSet& set = training.set;
    const KernelSetup& kernels = training.kernels;
    SolverState& state = training.state;
    const double inverseMu = 1.0 / kernels.mu;
    const int32_t task = set.taskIds[p];
    const double* rp = set.rows[p];
    const double* rq = set.rows[q];
    const int32_t d = set.dimension;
    for (uint32_t i = 0; i < set.sampleCount; ++i) {
        if (!isNonBound(state.alpha[i], state.C)) continue;
        const double* ri = set.rows[i];
        const double shared = kernelValue(rp, ri, d, kernels.sharedKernel) * tP + state.errorCache[i] +
                              kernelValue(rq, ri, d, kernels.sharedKernel) * tQ;
        if (set.taskIds[i] == task) {
            state.errorCache[i] = shared +
                                  (kernelValue(rq, ri, d, kernels.taskKernel) * tQ +
                                   kernelValue(rp, ri, d, kernels.taskKernel) * tP) * inverseMu +
                                  deltaBias;
        } else {
            state.errorCache[i] = shared;
        }
    }
}

}  // namespace

int32_t pairStep(Training& training, int32_t p, int32_t q) {
    if (p == q) return 0;
    const SampleSet& set = training.set;
    SolverState& state = training.state;
    const double C = state.C;
    PairInputs in{};
    in.aP = state.alpha[p];
    in.yP = set.labels[p];
    in.eP = sampleError(training, p);
    in.aQ = state.alpha[q];
    in.yQ = set.labels[q];
    in.eQ = sampleError(training, q);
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

    const PairKernels k = pairKernels(training, p, q);
    const double inverseMu = 1.0 / training.kernels.mu;
    const double twoOverMu = 2.0 / training.kernels.mu;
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

    updateErrorCache(training, p, q, tP, tQ, newBias - in.bP);
    state.errorCache[p] = 0;
    state.errorCache[q] = 0;
    state.alpha[p] = newP;
    state.alpha[q] = newQ;
    return 1;
}

}  // namespace quorvel
