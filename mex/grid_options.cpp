/*
 * Reads the grid's options struct by handing each field, in stored order, to the reader its name
 * selects, until one returns a message. Most values land in GridOptions, verbose in a variable of
 * the gateway's own. Only ranges that can be judged from the field alone are checked here.
 */
#include "grid_options.h"

#include <cstdint>
#include <cstring>

#include "option_fields.h"

namespace quorvel::mex {

namespace {

Failure readWarmStart(const mxArray* field, WarmStart& warmStart) {
    // Room for 15 characters and the terminator. mxGetString reports a longer text as a failure,
    // so it gets the message and is never compared in cut form.
    char text[16] = {};
    if (field == nullptr || !mxIsChar(field) || mxGetString(field, text, sizeof text) != 0) {
        return "Option \"warmStart\" must be 'scaled', 'clipped' or 'cold'.";
    }
    if (std::strcmp(text, "scaled") == 0) {
        warmStart = WarmStart::scaled;
    } else if (std::strcmp(text, "clipped") == 0) {
        warmStart = WarmStart::clipped;
    } else if (std::strcmp(text, "cold") == 0) {
        warmStart = WarmStart::cold;
    } else {
        // The comparison is exact, so 'Cold' ends here too, with warmStart left as it was.
        return "Option \"warmStart\" must be 'scaled', 'clipped' or 'cold'.";
    }
    return nullptr;
}

Failure readOnlyFold(const mxArray* field, int32_t& onlyFold) {
    double v = 0.0;
    // The upper limit is the one readFolds sets for fold numbers, and it keeps the cast to int32_t
    // in range. Whether the fold exists is tested in solve, once input 6 has given the fold count:
    // with 5 folds, 6 passes here and is refused there.
    if (!scalarValue(field, false, v) || !isWholeIn(v, 0.0, 1e6)) {
        return "Option \"onlyFold\" must be 0 (every fold) or a fold number.";
    }
    onlyFold = static_cast<int32_t>(v);
    return nullptr;
}

Failure readOption(const char* name, const mxArray* field, GridOptions& options, bool& verbose) {
    // readSwitch takes the name because several options share it and its message must say which
    // one failed; the other readers have theirs fixed in the text.
    if (std::strcmp(name, "verbose") == 0) return readSwitch(name, field, verbose);
    if (std::strcmp(name, "tolerance") == 0) return readTolerance(field, options.tolerance);
    if (std::strcmp(name, "cacheMB") == 0) return readCacheMB(field, options.cacheMB);
    if (std::strcmp(name, "threads") == 0) return readThreads(field, options.threads);
    if (std::strcmp(name, "cellUnits") == 0) return readSwitch(name, field, options.cellUnits);
    if (std::strcmp(name, "chainAlongMu") == 0) return readSwitch(name, field, options.chainAlongMu);
    if (std::strcmp(name, "warmStart") == 0) return readWarmStart(field, options.warmStart);
    if (std::strcmp(name, "onlyFold") == 0) return readOnlyFold(field, options.onlyFold);
    if (std::strcmp(name, "maxIterations") == 0) return readMaxIterations(field, options.maxIterations);
    return formatted("Unknown option \"%.64s\".", name);
}

}  // namespace

Failure readGridOptions(const mxArray* input, GridOptions& options, bool& verbose) {
    // Exactly one element is required because only element 0 is read below. A struct without
    // fields is fine and changes nothing.
    if (!mxIsStruct(input) || mxGetNumberOfElements(input) != 1) return "Input 7 must be a 1 x 1 structure.";
    const int fieldCount = mxGetNumberOfFields(input);
    for (int f = 0; f < fieldCount; ++f) {
        const char* name = mxGetFieldNameByNumber(input, f);
        if (Failure failure = readOption(name, mxGetField(input, 0, name), options, verbose)) return failure;
    }
    return nullptr;
}

}  // namespace quorvel::mex
