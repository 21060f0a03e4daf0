// A calloc-backed allocator for the core's tests: it numbers every request,
// can refuse the k-th one, and keeps a ledger of the blocks still out.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "allocator.h"

namespace quorvel::testing {

struct CountingAllocator {
    std::size_t requests = 0;
    std::size_t failAt = 0;  // 1-based request number to refuse; 0 refuses none
    std::set<void*> outstanding;
    std::vector<std::pair<std::size_t, std::size_t>> sizes;  // (count, width) of each request

    Allocator allocator() { return {&zeroed, &release, this}; }

    ~CountingAllocator() {
        for (void* block : outstanding) std::free(block);
    }

    static void* zeroed(std::size_t count, std::size_t width, void* context) {
        auto* self = static_cast<CountingAllocator*>(context);
        self->sizes.emplace_back(count, width);
        if (++self->requests == self->failAt) return nullptr;
        void* block = std::calloc(count, width);
        if (block != nullptr) self->outstanding.insert(block);
        return block;
    }

    static void release(void* block, void* context) {
        auto* self = static_cast<CountingAllocator*>(context);
        self->outstanding.erase(block);
        std::free(block);
    }
};

}  // namespace quorvel::testing
