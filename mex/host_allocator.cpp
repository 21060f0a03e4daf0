#include "host_allocator.h"

#include <cstdint>
#include <cstdlib>

#include "mex.h"

namespace quorvel::mex {

namespace {

constexpr double probedFrom = 32.0 * 1024 * 1024;
// Room for what the host adds to a block (its list of the call's blocks)
// and for the small arrays that follow a large one.
constexpr double margin = 1024.0 * 1024;

// Through pointers the compiler cannot see through: clang removes a malloc
// whose block is only freed, and the probe with it.
void* (*volatile libraryMalloc)(std::size_t) = std::malloc;
void (*volatile libraryFree)(void*) = std::free;

void* hostZeroed(std::size_t count, std::size_t width, void*) {
    if (!memoryAtHand(static_cast<double>(count) * static_cast<double>(width))) return nullptr;
    return mxCalloc(count, width);
}

void hostRelease(void* block, void*) { mxFree(block); }

}  // namespace

bool memoryAtHand(double bytes) {
    if (bytes < probedFrom) return true;
    // Sizes counted in doubles cannot wrap; past size_t nothing is there.
    if (!(bytes + margin < static_cast<double>(SIZE_MAX))) return false;
    // malloc touches none of a block this large (it maps fresh pages, which
    // the kernel backs on first write), so the probe costs a mapping and
    // its release.
    void* probe = libraryMalloc(static_cast<std::size_t>(bytes + margin));
    if (probe == nullptr) return false;
    libraryFree(probe);
    return true;
}

Allocator hostAllocator() { return {&hostZeroed, &hostRelease, nullptr}; }

}  // namespace quorvel::mex
