/*
 * Every reader here works in two steps: scalarValue fetches one number into a local, then a range
 * test decides whether it is stored. The caller's variable is therefore written only on success
 * and otherwise keeps its default.
 */
#include "option_fields.h"

#include <cmath>

namespace quorvel::mex {

bool scalarValue(const mxArray* field, bool logicalToo, double& value) {
    if (field == nullptr || mxGetNumberOfElements(field) != 1) return false;
    // Logicals are stored as mxLogical, not double, so they are read through their own accessor
    // before the double path.
    if (logicalToo && mxIsLogical(field)) {
        value = mxGetLogicals(field)[0] ? 1.0 : 0.0;
        return true;
    }
    if (!isRealDouble(field)) return false;
    // NaN and Inf get through here; each caller's own test has to refuse them.
    value = mxGetPr(field)[0];
    return true;
}

bool isWholeIn(double value, double low, double high) {
    // Both ends are included. 2.5 truncates to 2 and fails; 1024 passes for 0 to 1024.
    return std::isfinite(value) && std::trunc(value) == value && value >= low && value <= high;
}

Failure readSwitch(const char* name, const mxArray* field, bool& value) {
    double v = 0.0;
    // Only exact values count: 0.5, 2 and NaN are all refused.
    if (!scalarValue(field, true, v) || !(v == 0.0 || v == 1.0)) {
        return formatted("Option \"%s\" must be true or false.", name);
    }
    value = v == 1.0;
    return nullptr;
}

Failure readTolerance(const mxArray* field, double& tolerance) {
    double v = 0.0;
    if (!scalarValue(field, false, v) || !std::isfinite(v) || !(v > 0.0)) {
        return "Option \"tolerance\" must be a positive finite scalar.";
    }
    tolerance = v;
    return nullptr;
}

Failure readCacheMB(const mxArray* field, double& cacheMB) {
    double v = 0.0;
    // Unlike the tolerance, 0 is accepted.
    if (!scalarValue(field, false, v) || !std::isfinite(v) || !(v >= 0.0)) {
        return "Option \"cacheMB\" must be a finite scalar of 0 or more.";
    }
    cacheMB = v;
    return nullptr;
}

Failure readThreads(const mxArray* field, int32_t& threads) {
    double v = 0.0;
    if (!scalarValue(field, false, v) || !isWholeIn(v, 0.0, maxThreadOption)) {
        // The limit is spelled out in this text, so it must change together with maxThreadOption.
        return "Option \"threads\" must be a whole number from 0 to 1024.";
    }
    threads = static_cast<int32_t>(v);
    return nullptr;
}

Failure readMaxIterations(const mxArray* field, int64_t& maxIterations) {
    double v = 0.0;
    // The bound is 2^53, up to which a double holds every whole number exactly, so the cast to
    // int64_t neither rounds nor overflows.
    if (!scalarValue(field, false, v) || !isWholeIn(v, 0.0, 9007199254740992.0)) {
        return "Option \"maxIterations\" must be a whole number of 0 or more.";
    }
    maxIterations = static_cast<int64_t>(v);
    return nullptr;
}

}  // namespace quorvel::mex
