// The core's Allocator over the host's memory: every working array of a
// call comes from mxCalloc (zero-filled, or null) and goes back by mxFree,
// so the host reclaims whatever a call that ends in an error still holds.
//
// When memory runs out, Octave's mxCalloc does not return null: it raises
// an error of its own (Octave:bad-alloc, or "failed to allocate ..." with
// no identifier), and MATLAB's ends the call. So the gateways ask the C
// library first (memoryAtHand) for the call's whole working memory and for
// its outputs, and every large request is asked the same way before it
// goes to the host: what would fail ends the call with its own "Not
// enough memory." (quorvel:noMemory), after it has released what it holds.
#pragma once

#include <cstddef>

#include "allocator.h"

namespace quorvel::mex {

Allocator hostAllocator();

// Whether bytes can be had now: the C library gives a block of that size,
// which goes straight back. Sizes below glibc's largest mmap threshold (32
// MiB) are not asked: such a probe would come from the heap and move its
// thresholds, and so little memory would fail the host's own calls anyway.
bool memoryAtHand(double bytes);

}  // namespace quorvel::mex
