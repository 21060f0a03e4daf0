// The option fields the fast and grid modules share, each read from one
// field of their options struct, so both give the same rule and message.
#pragma once

#include <cstdint>

#include "arguments.h"

namespace quorvel::mex {

// The largest thread count the threads option accepts.
constexpr double maxThreadOption = 1024;

// The one value of a real double scalar field, or (logicalToo) of a logical
// scalar field as 0 or 1; false for any other field or none.
bool scalarValue(const mxArray* field, bool logicalToo, double& value);

// A whole number from low to high (finite, no fraction).
bool isWholeIn(double value, double low, double high);

// Each reader sets its value only when the field is as stated, and returns
// null then, else the message that names the option and what to give.
// true or false: a logical or double scalar of 0 or 1.
Failure readSwitch(const char* name, const mxArray* field, bool& value);
// a positive finite scalar
Failure readTolerance(const mxArray* field, double& tolerance);
// a finite scalar of 0 or more
Failure readCacheMB(const mxArray* field, double& cacheMB);
// a whole number from 0 to maxThreadOption
Failure readThreads(const mxArray* field, int32_t& threads);
// a whole number from 0 to 2^53
Failure readMaxIterations(const mxArray* field, int64_t& maxIterations);

}  // namespace quorvel::mex
