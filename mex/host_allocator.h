// The core's Allocator over the host's memory: every working array of a
// call comes from mxCalloc (zero-filled, or null) and goes back by mxFree,
// so the host reclaims whatever a call that ends in an error still holds.
#pragma once

#include "allocator.h"

namespace quorvel::mex {

Allocator hostAllocator();

}  // namespace quorvel::mex
