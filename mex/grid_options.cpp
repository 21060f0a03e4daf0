#include "grid_options.h"

#include <cmath>
#include <cstring>

namespace quorvel::mex {

namespace {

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

Failure readOption(const char* name, const mxArray* field, GridOptions& options, bool& verbose) {
    double v = 0.0;
    if (std::strcmp(name, "verbose") == 0) {
        if (!scalarValue(field, true, v) || !(v == 0.0 || v == 1.0)) return "Option \"verbose\" must be true or false.";
        verbose = v == 1.0;
    } else if (std::strcmp(name, "tolerance") == 0) {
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
        if (!scalarValue(field, false, v) || !isWholeIn(v, 0.0, 1024.0)) {
            return "Option \"threads\" must be a whole number from 0 to 1024.";
        }
        options.threads = static_cast<int32_t>(v);
    } else if (std::strcmp(name, "cellUnits") == 0) {
        if (!scalarValue(field, true, v) || !(v == 0.0 || v == 1.0)) {
            return "Option \"cellUnits\" must be true or false.";
        }
        options.cellUnits = v == 1.0;
    } else if (std::strcmp(name, "chainAlongMu") == 0) {
        if (!scalarValue(field, true, v) || !(v == 0.0 || v == 1.0)) {
            return "Option \"chainAlongMu\" must be true or false.";
        }
        options.chainAlongMu = v == 1.0;
    } else if (std::strcmp(name, "warmStart") == 0) {
        char text[16] = {};
        if (field == nullptr || !mxIsChar(field) || mxGetString(field, text, sizeof text) != 0) {
            return "Option \"warmStart\" must be 'scaled', 'clipped' or 'cold'.";
        }
        if (std::strcmp(text, "scaled") == 0) {
            options.warmStart = WarmStart::scaled;
        } else if (std::strcmp(text, "clipped") == 0) {
            options.warmStart = WarmStart::clipped;
        } else if (std::strcmp(text, "cold") == 0) {
            options.warmStart = WarmStart::cold;
        } else {
            return "Option \"warmStart\" must be 'scaled', 'clipped' or 'cold'.";
        }
    } else if (std::strcmp(name, "onlyFold") == 0) {
        if (!scalarValue(field, false, v) || !isWholeIn(v, 0.0, 1e6)) {
            return "Option \"onlyFold\" must be 0 (every fold) or a fold number.";
        }
        options.onlyFold = static_cast<int32_t>(v);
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

Failure readGridOptions(const mxArray* input, GridOptions& options, bool& verbose) {
    if (!mxIsStruct(input) || mxGetNumberOfElements(input) != 1) return "Input 7 must be a 1 x 1 structure.";
    const int fieldCount = mxGetNumberOfFields(input);
    for (int f = 0; f < fieldCount; ++f) {
        const char* name = mxGetFieldNameByNumber(input, f);
        if (Failure failure = readOption(name, mxGetField(input, 0, name), options, verbose)) return failure;
    }
    return nullptr;
}

}  // namespace quorvel::mex
