// The pair step's move of two multipliers: the fast solver's and each grid
// cell's one rule (LIBSVM's two cases).
#pragma once

#include <algorithm>
#include <cstdint>

#include "fast_solver.h"

namespace quorvel {

// Moves a_i and a_j along y_i a_i + y_j a_j = const and clips them to
// [0, Ci] x [0, Cj]; opposite: their labels differ. G the gradient, Qii and
// Qjj the diagonal entries, entry Q(i, j).
// With Ci = Cj every test is the one of a single C (Ci - Cj is +0; for an
// infinite C it is NaN, and neither branch of that test can clip). The
// partner set from the other's bound is held to its own box: with two
// boxes a rounding can put it an ulp past it, with one it cannot, so there
// the min changes no bit.
inline void movePairInBoxes(double* alpha, const double* G, int32_t i, int32_t j, bool opposite, double Qii,
                            double Qjj, double entry, double Ci, double Cj) {
    if (opposite) {
        double curvature = Qii + Qjj + 2.0 * entry;
        if (curvature <= 0.0) curvature = curvatureFloor;
        const double delta = (-G[i] - G[j]) / curvature;
        const double diff = alpha[i] - alpha[j];
        alpha[i] += delta;
        alpha[j] += delta;
        if (diff > 0.0) {
            if (alpha[j] < 0.0) { alpha[j] = 0.0; alpha[i] = diff; }
        } else if (alpha[i] < 0.0) {
            alpha[i] = 0.0;
            alpha[j] = -diff;
        }
        if (diff > Ci - Cj) {
            if (alpha[i] > Ci) { alpha[i] = Ci; alpha[j] = std::min(Ci - diff, Cj); }
        } else if (alpha[j] > Cj) {
            alpha[j] = Cj;
            alpha[i] = std::min(Cj + diff, Ci);
        }
    } else {
        double curvature = Qii + Qjj - 2.0 * entry;
        if (curvature <= 0.0) curvature = curvatureFloor;
        const double delta = (G[i] - G[j]) / curvature;
        const double sum = alpha[i] + alpha[j];
        alpha[i] -= delta;
        alpha[j] += delta;
        if (sum > Ci) {
            if (alpha[i] > Ci) { alpha[i] = Ci; alpha[j] = std::min(sum - Ci, Cj); }
        } else if (alpha[j] < 0.0) {
            alpha[j] = 0.0;
            alpha[i] = sum;
        }
        if (sum > Cj) {
            if (alpha[j] > Cj) { alpha[j] = Cj; alpha[i] = std::min(sum - Cj, Ci); }
        } else if (alpha[i] < 0.0) {
            alpha[i] = 0.0;
            alpha[j] = sum;
        }
    }
}

}  // namespace quorvel
