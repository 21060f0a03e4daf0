// Input 6 of the fast training module: the options struct.
#pragma once

#include <cstdint>

#include "arguments.h"
#include "fast_train.h"

namespace quorvel::mex {

// Reads a 1 x 1 struct whose fields are among tolerance (finite, > 0),
// cacheMB (finite, >= 0), threads (a whole number from 0 to 1024),
// shrinking (logical or double, 0 or 1) and maxIterations (a whole number
// from 0 to 2^53; 0 is the default limit), each a real scalar, and weights:
// [] (none), or a real double vector of rowCount weights (the training rows
// of input 1, task by task), each finite and > 0, which options.weights
// then points into (valid while the input lives). Fields not given keep
// options' values. A message names the field at fault.
Failure readFastOptions(const mxArray* input, uint64_t rowCount, FastOptions& options);

// Output 7: a 1 x 1 struct with fields iterations, objective, maxViolation,
// seconds and cacheHitRate.
mxArray* createInfoStruct(const FastInfo& info);

}  // namespace quorvel::mex
