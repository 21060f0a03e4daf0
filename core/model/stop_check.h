// The seam through which a host can interrupt a long training: both solvers
// poll it on the calling thread only, never from a worker.
#pragma once

namespace quorvel {

// Polled by long loops so that a host can interrupt training; null polls
// nothing. Returns true when the caller asked to stop.
struct StopCheck {
    bool (*requested)(void* context) = nullptr;
    void* context = nullptr;
};

// Whether the host asked to stop (a null check never does).
inline bool stopAsked(const StopCheck& stop) { return stop.requested != nullptr && stop.requested(stop.context); }

}  // namespace quorvel
