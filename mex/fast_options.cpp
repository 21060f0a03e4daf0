/*
 * Walks the options struct field by field in stored order and sends each field, by its name, to
 * the reader that checks it and writes its value into the FastOptions. The first message ends the
 * walk; values read before it stay written, and the gateway then gives up the call. The other
 * direction packs the figures of a finished training into a struct for the host.
 */
#include "fast_options.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "option_fields.h"

namespace quorvel::mex {

namespace {

// The weights field: [] for none, else one positive finite weight per
// training row, read in place. The messages say what to give instead.
Failure readWeights(const mxArray* field, uint64_t rowCount, FastOptions& options) {
    // The shape counts only when there are elements, so a 0 x 3 double passes here as "no
    // weights", while a 2 x 2 one is refused.
    if (field == nullptr || !isRealDouble(field) ||
        (mxGetNumberOfElements(field) > 0 && mxGetM(field) != 1 && mxGetN(field) != 1)) {
        return "Option \"weights\" must be a real double vector with one weight per training row, or [].";
    }
    const std::size_t count = mxGetNumberOfElements(field);
    if (count == 0) {
        // Settled before the count is compared, so [] is accepted for any number of rows.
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
        // Written as a negated "good" test, so NaN is refused along with Inf, 0 and negatives. The
        // message counts from 1 as the host does: k = 0 is reported as weights(1).
        if (!(std::isfinite(w[k]) && w[k] > 0.0)) {
            return formatted(
                "Option \"weights\" must hold positive finite numbers, but weights(%llu) is %g: give a weight "
                "above 0, or leave the row out.",
                static_cast<unsigned long long>(k + 1), w[k]);
        }
    }
    // Set only after every weight has passed, so options never points into a refused array. The
    // array stays the host's and is not freed here.
    options.weights = w;
    return nullptr;
}

Failure readOption(const char* name, const mxArray* field, uint64_t rowCount, FastOptions& options) {
    if (std::strcmp(name, "weights") == 0) return readWeights(field, rowCount, options);
    if (std::strcmp(name, "tolerance") == 0) return readTolerance(field, options.tolerance);
    if (std::strcmp(name, "cacheMB") == 0) return readCacheMB(field, options.cacheMB);
    if (std::strcmp(name, "threads") == 0) return readThreads(field, options.threads);
    if (std::strcmp(name, "shrinking") == 0) return readSwitch(name, field, options.shrinking);
    if (std::strcmp(name, "maxIterations") == 0) return readMaxIterations(field, options.maxIterations);
    // The precision cuts a long field name to its first 64 characters.
    return formatted("Unknown option \"%.64s\".", name);
}

}  // namespace

Failure readFastOptions(const mxArray* input, uint64_t rowCount, FastOptions& options) {
    if (!mxIsStruct(input) || mxGetNumberOfElements(input) != 1) return "Input 6 must be a 1 x 1 structure.";
    const int fieldCount = mxGetNumberOfFields(input);
    for (int f = 0; f < fieldCount; ++f) {
        const char* name = mxGetFieldNameByNumber(input, f);
        // A field that was never assigned comes back as null, which the readers test for and
        // answer with their own message.
        if (Failure failure = readOption(name, mxGetField(input, 0, name), rowCount, options)) return failure;
    }
    return nullptr;
}

mxArray* createInfoStruct(const FastInfo& info) {
    const char* names[] = {"iterations", "objective", "maxViolation", "seconds", "cacheHitRate"};
    // Paired with names by position: a new figure needs its place in both lists and a higher 5 in
    // the struct's creation and the loop.
    const double values[] = {static_cast<double>(info.iterations), info.objective, info.maxViolation, info.seconds,
                             info.cacheHitRate};
    mxArray* result = mxCreateStructMatrix(1, 1, 5, names);
    for (int f = 0; f < 5; ++f) {
        mxArray* value = mxCreateDoubleMatrix(1, 1, mxREAL);
        mxGetPr(value)[0] = values[f];
        // From here the struct owns value, so it is not destroyed separately.
        mxSetField(result, 0, names[f], value);
    }
    return result;
}

}  // namespace quorvel::mex
