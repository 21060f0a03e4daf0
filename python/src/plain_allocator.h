// The core's allocator for the Python binding: calloc and free. Python has
// no host allocator to answer to, so working memory is the process heap's.
#pragma once

#include <cstdlib>

#include "allocator.h"

namespace quorvel::python {

inline Allocator plainAllocator() {
    return {[](std::size_t count, std::size_t width, void*) { return std::calloc(count, width); },
            [](void* block, void*) { std::free(block); }, nullptr};
}

}  // namespace quorvel::python
