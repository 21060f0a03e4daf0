// Scratch sized to the problem: memory of the exact solver's or of
// prediction's own, from new (std::nothrow), outside the host's allocator,
// so the modules request from the host exactly the working arrays they
// always did. When the
// memory is not there, the array stays empty and its user takes the path
// that needs none (slower, the same bits).
#pragma once

#include <atomic>
#include <cstddef>
#include <new>

namespace quorvel {

// While true, every request for scratch is refused, as when memory runs
// out: tests set it to hold the paths without scratch to the same bits.
inline std::atomic<bool>& scratchRefused() {
    static std::atomic<bool> refused{false};
    return refused;
}

template <typename T>
class Scratch {
public:
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { delete[] data_; }

    // Ensures: true and count entries (uninitialized) at data(), or false
    // and none. What was held before is given back.
    bool obtain(std::size_t count) {
        delete[] data_;
        data_ = scratchRefused() ? nullptr : new (std::nothrow) T[count == 0 ? 1 : count];
        return data_ != nullptr;
    }
    T* data() const { return data_; }

private:
    T* data_ = nullptr;
};

}  // namespace quorvel
