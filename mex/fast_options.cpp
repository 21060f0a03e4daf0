#include "fast_options.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace quorvel::mex {

namespace {

// The one value of a real double or logical scalar field.
bool scalarValue(const mxArray* field, bool logicalToo, double& value) {
    if (field == nullptr || mxGetNumberOfElements(field) != 1) return false;
    if (logicalToo && mxIsLogical(field)) {
        value = mxGetLogicals(field)[0] ? 1.0 : 0.0;
        return true;
    }
    if (!isRealDouble(field)) return false;
    value = mxGetPr(field)[0];
    return true;
}

bool isWholeIn(double value, double low, double high) {
    return std::isfinite(value) && std::trunc(value) == value && value >= low && value <= high;
}

// The weights field: [] for none, else one positive finite weight per
// training row, read in place. The messages say what to give instead.
Failure readWeights(const mxArray* field, uint64_t rowCount, FastOptions& options) {
    if (field == nullptr || !isRealDouble(field) ||
        (mxGetNumberOfElements(field) > 0 && mxGetM(field) != 1 && mxGetN(field) != 1)) {
        return "Option \"weights\" must be a real double vector with one weight per training row, or [].";
    }
    const std::size_t count = mxGetNumberOfElements(field);
    if (count == 0) {
        options.weights = nullptr;
        return nullptr;
    }
    if (count != rowCount) {
        return formatted(
            "Option \"weights\" holds %llu weights for %llu training rows: give one per row, in the order of "
            "the tasks (task 1's rows, then task 2's, ...).",
            static_cast<unsigned long long>(count), static_cast<unsigned long long>(rowCount));
    }
    const double* w = mxGetPr(field);
    for (std::size_t k = 0; k < count; ++k) {
        if (!(std::isfinite(w[k]) && w[k] > 0.0)) {
            return formatted(
                "Option \"weights\" must hold positive finite numbers, but weights(%llu) is %g: give a weight "
                "above 0, or leave the row out.",
                static_cast<unsigned long long>(k + 1), w[k]);
        }
    }
    options.weights = w;
    return nullptr;
}

Failure readOption(const char* name, const mxArray* field, uint64_t rowCount, FastOptions& options) {
    double v = 0.0;
    if (std::strcmp(name, "weights") == 0) return readWeights(field, rowCount, options);
    if (std::strcmp(name, "tolerance") == 0) {
        if (!scalarValue(field, false, v) || !std::isfinite(v) || !(v > 0.0)) {
            return "Option \"tolerance\" must be a positive finite scalar.";
        }
        options.tolerance = v;
    } else if (std::strcmp(name, "cacheMB") == 0) {
        if (!scalarValue(field, false, v) || !std::isfinite(v) || !(v >= 0.0)) {
            return "Option \"cacheMB\" must be a finite scalar of 0 or more.";
        }
        options.cacheMB = v;
    } else if (std::strcmp(name, "threads") == 0) {
        if (!scalarValue(field, false, v) || !isWholeIn(v, 0.0, maxThreadOption)) {
            return "Option \"threads\" must be a whole number from 0 to 1024.";
        }
        options.threads = static_cast<int32_t>(v);
    } else if (std::strcmp(name, "shrinking") == 0) {
        if (!scalarValue(field, true, v) || !(v == 0.0 || v == 1.0)) {
            return "Option \"shrinking\" must be true or false.";
        }
        options.shrinking = v == 1.0;
    } else if (std::strcmp(name, "maxIterations") == 0) {
        if (!scalarValue(field, false, v) || !isWholeIn(v, 0.0, 9007199254740992.0)) {
            return "Option \"maxIterations\" must be a whole number of 0 or more.";
        }
        options.maxIterations = static_cast<int64_t>(v);
    } else {
        return formatted("Unknown option \"%.64s\".", name);
    }
    return nullptr;
}

}  // namespace

Failure readFastOptions(const mxArray* input, uint64_t rowCount, FastOptions& options) {
    if (!mxIsStruct(input) || mxGetNumberOfElements(input) != 1) return "Input 6 must be a 1 x 1 structure.";
    const int fieldCount = mxGetNumberOfFields(input);
    for (int f = 0; f < fieldCount; ++f) {
        const char* name = mxGetFieldNameByNumber(input, f);
        if (Failure failure = readOption(name, mxGetField(input, 0, name), rowCount, options)) return failure;
    }
    return nullptr;
}

mxArray* createInfoStruct(const FastInfo& info) {
    const char* names[] = {"iterations", "objective", "maxViolation", "seconds", "cacheHitRate"};
    const double values[] = {static_cast<double>(info.iterations), info.objective, info.maxViolation, info.seconds,
                             info.cacheHitRate};
    mxArray* result = mxCreateStructMatrix(1, 1, 5, names);
    for (int f = 0; f < 5; ++f) {
        mxArray* value = mxCreateDoubleMatrix(1, 1, mxREAL);
        mxGetPr(value)[0] = values[f];
        mxSetField(result, 0, names[f], value);
    }
    return result;
}

}  // namespace quorvel::mex
