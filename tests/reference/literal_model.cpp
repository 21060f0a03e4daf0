/*
 * Trains a kernel classifier over several tasks by moving two multipliers at a time, then predicts
 * with the finished model. trainModel sweeps the samples, examineSample finds a partner for a
 * sample that breaks the optimality conditions, and pairStep moves both multipliers and updates
 * the task's bias and the error cache. A decision value adds a kernel common to all tasks, a
 * second kernel weighted by 1/mu for samples of the same task, and that task's bias. Task ids
 * count from 1, and the samples of a task must lie next to each other.
 */
#include "literal_model.h"

#include <cmath>

// Calls within this file are qualified: argument-dependent lookup would
// otherwise find the core's functions of the same names as well.
namespace quorvel::reference {

// Type 0 is the dot product; any other type, negative ones included, is the Gaussian. With width 2
// and a squared distance of 8 the result is exp(-4 / 4) = exp(-1). Swapping a and b gives the same
// value, so callers may pass the rows in either order.
double kernelValue(const double* a, const double* b, int32_t d, const KernelSpec& kernelSpec) {
    double s = 0.0;
    if (kernelSpec.kernelType == 0) {
        for (int32_t m = 0; m < d; ++m) s = s + a[m] * b[m];
        return s;
    }
    for (int32_t m = 0; m < d; ++m) {
        const double t = a[m] - b[m];
        s = s + t * t;
    }
    return std::exp((s * -0.5) / (kernelSpec.width * kernelSpec.width));
}

double decisionValue(const Training& training, int32_t k) {
    const SampleSet& set = training.set;
    const KernelSetup& kernels = training.kernels;
    const double* alpha = training.state.alpha;
    const double inverseMu = 1.0 / kernels.mu;
    const int32_t task = set.taskIds[k];
    const double* row = set.rows[k];
    double sum = 0.0;
    for (uint32_t i = 0; i < set.sampleCount; ++i) {
        // A zero multiplier adds nothing, so its kernels are not computed.
        if (!(alpha[i] > 0.0)) continue;
        const double* other = set.rows[i];
        // With alpha 0.5, label -1, mu 2, shared kernel 3 and task kernel 4, a sample adds -1.5,
        // and a further -1 if it is of the same task. The grouping of factors and the order of
        // additions fix the rounding, so rearranging them can break a bitwise comparison.
        sum = sum +
              reference::kernelValue(other, row, set.dimension, kernels.sharedKernel) * (set.labels[i] * alpha[i]);
        if (set.taskIds[i] == task) {
            sum = sum + reference::kernelValue(other, row, set.dimension, kernels.taskKernel) *
                            ((inverseMu * alpha[i]) * set.labels[i]);
        }
    }
    return sum + training.state.taskBias[task - 1];
}

double sampleError(const Training& training, int32_t k) {
    const SolverState& state = training.state;
    // The cache is kept current only for non-bound samples; for the others the entry may be stale,
    // so the error is computed afresh.
    if (isNonBound(state.alpha[k], state.C)) return state.errorCache[k];
    return reference::decisionValue(training, k) - training.set.labels[k];
}

namespace {

struct PairKernels {
    double ksPP, ktPP, ksPQ, ktPQ, ksQQ, ktQQ;
};

PairKernels pairKernels(const Training& training, int32_t p, int32_t q) {
    const SampleSet& set = training.set;
    const KernelSetup& k = training.kernels;
    const double* rp = set.rows[p];
    const double* rq = set.rows[q];
    const int32_t d = set.dimension;
    return {reference::kernelValue(rp, rp, d, k.sharedKernel), reference::kernelValue(rp, rp, d, k.taskKernel),
            reference::kernelValue(rp, rq, d, k.sharedKernel), reference::kernelValue(rp, rq, d, k.taskKernel),
            reference::kernelValue(rq, rq, d, k.sharedKernel), reference::kernelValue(rq, rq, d, k.taskKernel)};
}

// pairStep fills the biases only after the box check, so they are still zero until then. s is the
// product of the two labels: 1 when they agree, -1 when they differ.
struct PairInputs {
    double aP, yP, eP, aQ, yQ, eQ, s, bP, bQ;
};

// The part of the training objective, to be minimised, that depends on the pair. fP and fQ carry
// the linear terms, including the influence of all other samples.
double endObjective(double pEnd, double qEnd, double fP, double fQ, double s, const PairKernels& k,
                    double inverseMu) {
    return pEnd * fP + fQ * qEnd + pEnd * 0.5 * pEnd * k.ksPP + qEnd * 0.5 * qEnd * k.ksQQ +
           pEnd * s * qEnd * k.ksPQ +
           (qEnd * 0.5 * qEnd * k.ktQQ + pEnd * 0.5 * pEnd * k.ktPP + pEnd * s * qEnd * k.ktPQ) * inverseMu;
}

// Used when the objective does not curve upwards along the allowed segment, so its minimum lies at
// an end. If the ends differ by no more than stepEpsilon, the old value is returned and pairStep
// then rejects the step as too small.
double chooseEnd(const PairInputs& in, const PairKernels& k, double lo, double hi, double inverseMu) {
    // Takes the bias and the pair's own contributions back out of the error, leaving the linear
    // coefficient that the other samples and the label give.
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

// tP and tQ are the multiplier changes times their labels. The shared kernel ties all tasks
// together, so errors in other tasks move too, but the task kernel and the bias change reach only
// the pair's own task.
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
        const double shared = reference::kernelValue(rp, ri, d, kernels.sharedKernel) * tP + state.errorCache[i] +
                              reference::kernelValue(rq, ri, d, kernels.sharedKernel) * tQ;
        if (set.taskIds[i] == task) {
            state.errorCache[i] = shared +
                                  (reference::kernelValue(rq, ri, d, kernels.taskKernel) * tQ +
                                   reference::kernelValue(rp, ri, d, kernels.taskKernel) * tP) * inverseMu +
                                  deltaBias;
        } else {
            state.errorCache[i] = shared;
        }
    }
}

}  // namespace

// Returns 1 after a move and 0 otherwise, and a rejected pair leaves the state untouched, so
// callers may retry it. Both samples must be of one task: the task kernel between them is applied
// without a check, and only the bias of p's task is written.
int32_t pairStep(Training& training, int32_t p, int32_t q) {
    if (p == q) return 0;
    const SampleSet& set = training.set;
    SolverState& state = training.state;
    const double C = state.C;
    PairInputs in{};
    in.aP = state.alpha[p];
    in.yP = set.labels[p];
    in.eP = reference::sampleError(training, p);
    in.aQ = state.alpha[q];
    in.yQ = set.labels[q];
    in.eQ = reference::sampleError(training, q);
    in.s = in.yQ * in.yP;

    double lo, hi;
    // The limits for the new aQ keep both multipliers within 0 and C while aP + s * aQ stays
    // constant. With C 1, aP 0.3 and aQ 0.9, differing labels give 0.6 to 1, equal labels 0.2 to
    // 1.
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
    // The curvature of the objective along the segment; only a positive value has an inner minimum
    // to step to.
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
    // Rounding can push newP just outside the box. The excess is moved to newQ so that the sum aP
    // + s * aQ is kept: with s = 1 and newP = -0.1, newQ falls by 0.1.
    if (newP < 0) {
        newQ = newQ + newP * in.s;
        newP = 0;
    } else if (newP > C) {
        newQ = newQ + (newP - C) * in.s;
        newP = C;
    }
    // The bound-residue mend: a rounding residue off a bound is put on it.
    if (0 < newP && newP < (in.aP + in.aQ) * 1e-12) {
        newP = 0;
    } else if (newP < C && newP > C - (C * 1e-12)) {
        newP = C;
    }

    const double tP = (newP - in.aP) * in.yP;
    const double tQ = (newQ - in.aQ) * in.yQ;
    // The bias that makes the new error of p exactly zero, up to rounding; biasQ does the same for
    // q. A multiplier strictly inside the box calls for zero error, so its bias is preferred, and
    // the mean serves when both are at a bound.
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
    // Must follow updateErrorCache, which may have added to these entries. Zero is the right error
    // for a multiplier inside the box; for one at a bound sampleError does not read the entry.
    state.errorCache[p] = 0;
    state.errorCache[q] = 0;
    state.alpha[p] = newP;
    state.alpha[q] = newQ;
    return 1;
}

int32_t examineSample(Training& training, int32_t k) {
    const SampleSet& set = training.set;
    const SolverState& state = training.state;
    const double errorK = reference::sampleError(training, k);
    const double residual = errorK * set.labels[k];
    // A sample violates the conditions if its margin is too small and its multiplier can still
    // grow, or too large and it can still shrink.
    const bool violates = (residual < kktTolerance * -1.0 && state.alpha[k] < state.C) ||
                          (residual > kktTolerance && state.alpha[k] > 0);
    if (!violates) return 0;

    const int32_t task = set.taskIds[k];
    const int32_t n = static_cast<int32_t>(set.sampleCount);
    int32_t first = k;
    while (first > 0 && set.taskIds[first - 1] == task) --first;
    int32_t last = k;
    while (last + 1 < n && set.taskIds[last + 1] == task) ++last;

    int32_t candidate = -1;
    double maximum = 0.0;
    // The unclipped step is proportional to the error difference, so the largest one promises the
    // most progress. Ties keep the earliest sample, and without a positive difference there is no
    // candidate.
    for (int32_t i = first; i <= last; ++i) {
        if (!isNonBound(state.alpha[i], state.C)) continue;
        const double diff = std::fabs(errorK - state.errorCache[i]);
        if (diff > maximum) {
            maximum = diff;
            candidate = i;
        }
    }
    if (candidate >= 0 && reference::pairStep(training, k, candidate) == 1) return 1;
    // Falls back to each non-bound partner, then to the whole task, in fixed order, so runs are
    // repeatable. Meeting k itself is harmless, as pairStep returns 0 for it.
    for (int32_t i = first; i <= last; ++i) {
        if (isNonBound(state.alpha[i], state.C) && reference::pairStep(training, k, i) == 1) return 1;
    }
    for (int32_t i = first; i <= last; ++i) {
        if (reference::pairStep(training, k, i) == 1) return 1;
    }
    return 0;
}

TrainOutcome trainModel(Training& training, int64_t pairStepLimit) {
    const SolverState& state = training.state;
    const int32_t n = static_cast<int32_t>(training.set.sampleCount);
    int32_t numChanged = 0;
    int32_t examineAll = 1;
    int64_t steps = 0;
    // If a full sweep changes 3 samples, off-bound sweeps follow until one changes none, then
    // another full sweep runs; if that changes none, training ends.
    while (numChanged > 0 || examineAll != 0) {
        numChanged = 0;
        for (int32_t k = 0; k < n; ++k) {
            if (examineAll == 0 && (state.alpha[k] == 0 || state.alpha[k] == state.C)) continue;
            const int32_t changed = reference::examineSample(training, k);
            numChanged += changed;
            steps += changed;
            // With a limit of 5 the sixth successful step stops training, even in mid-sweep.
            if (steps > pairStepLimit) return TrainOutcome::stepLimitReached;
        }
        if (examineAll == 1) {
            examineAll = 0;
        } else if (numChanged == 0) {
            examineAll = 1;
        }
    }
    return TrainOutcome::converged;
}

// The same sum as decisionValue, taken over the support samples stored in the model.
double predictionValue(const double* row, int32_t task, const KernelSetup& kernels, const Model& model) {
    const double inverseMu = 1.0 / kernels.mu;
    double sum = 0.0;
    for (int32_t j = 0; j < model.supportCount; ++j) {
        const double* support = model.supportRows[j];
        const double alpha = model.supportAlpha[j];
        const double label = model.supportLabels[j];
        sum = sum + reference::kernelValue(row, support, model.dimension, kernels.sharedKernel) * (alpha * label);
        if (task == model.supportTaskIds[j]) {
            sum = sum + reference::kernelValue(row, support, model.dimension, kernels.taskKernel) *
                            ((inverseMu * alpha) * label);
        }
    }
    return sum + model.taskBias[task - 1];
}

// Returns the share of wrong signs: 3 of 12 gives 0.25, and an empty set gives 0/0, NaN. A value
// of exactly zero is labelled -1 but not counted as an error.
double predictLabels(const SampleSet& test, const KernelSetup& kernels, const Model& model,
                     int32_t* predictedLabels) {
    double errors = 0.0;
    for (uint32_t i = 0; i < test.sampleCount; ++i) {
        const double value = reference::predictionValue(test.rows[i], test.taskIds[i], kernels, model);
        const double label = test.labels[i];
        if ((value > 0 && label < 0) || (value < 0 && label > 0)) errors = errors + 1.0;
        predictedLabels[i] = value > 0 ? 1 : -1;
    }
    return errors / static_cast<double>(test.sampleCount);
}

}  // namespace quorvel::reference
