/*
 * Adapts mxCalloc and mxFree to the core's Allocator; both functions ignore the context pointer,
 * which is null.
 */
#include "host_allocator.h"

#include "mex.h"

namespace quorvel::mex {

namespace {

void* hostZeroed(std::size_t count, std::size_t width, void*) { return mxCalloc(count, width); }

void hostRelease(void* block, void*) { mxFree(block); }

}  // namespace

Allocator hostAllocator() { return {&hostZeroed, &hostRelease, nullptr}; }

}  // namespace quorvel::mex
