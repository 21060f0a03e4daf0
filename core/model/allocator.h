// Working memory for one call. The core never allocates on its own: every
// working array comes from the caller's zero-filling allocator, so a host
// (MATLAB, Octave, a test) sees every request in order and can refuse any.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace quorvel {

struct Allocator {
    // A zero-filled block of count elements of width bytes, or null.
    void* (*zeroed)(std::size_t count, std::size_t width, void* context);
    // Releases a block that zeroed returned (never called with null).
    void (*release)(void* block, void* context);
    void* context;
};

// Outcome of a step that obtains working memory. Each failure names the
// message the host reports for it.
enum class Status {
    ok,
    noMemory,               // "Not enough memory."
    noMemoryForErrorCache,  // "Not enough memory for error cache."
};

// Requests count elements of T. A request for zero elements is not made:
// it yields null, which the caller never dereferences, and never fails.
template <typename T>
bool obtain(const Allocator& allocator, std::size_t count, T*& block) {
    block = nullptr;
    if (count == 0) return true;
    block = static_cast<T*>(allocator.zeroed(count, sizeof(T), allocator.context));
    return block != nullptr;
}

// The C library's calloc and free as an Allocator: memory of the core's
// own, which no host sees.
inline void* libraryZeroed(std::size_t count, std::size_t width, void*) { return std::calloc(count, width); }
inline void libraryRelease(void* block, void*) { std::free(block); }
inline Allocator libraryAllocator() { return {&libraryZeroed, &libraryRelease, nullptr}; }

template <typename T>
void giveBack(const Allocator& allocator, T*& block) {
    if (block != nullptr) allocator.release(const_cast<void*>(static_cast<const void*>(block)), allocator.context);
    block = nullptr;
}

}  // namespace quorvel
