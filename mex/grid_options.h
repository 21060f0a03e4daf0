// Input 7 of the grid module: the options struct.
#pragma once

#include "arguments.h"
#include "grid_search.h"

namespace quorvel::mex {

// Reads a 1 x 1 struct whose fields are among tolerance (finite, > 0),
// cacheMB (finite, >= 0), threads (a whole number from 0 to 1024),
// chainAlongMu and cellUnits (logical or double, 0 or 1) and maxIterations (a whole
// number from 0 to 2^53), each a real scalar, and warmStart ('scaled',
// 'clipped' or 'cold'), onlyFold (a whole number from 0), verbose as
// below. Fields not given keep
// options' values. A message names the field at fault.
// verbose (logical or double, 0 or 1) asks for progress lines; it is no
// option of the core.
Failure readGridOptions(const mxArray* input, GridOptions& options, bool& verbose);

}  // namespace quorvel::mex
