#include "interrupt_watch.h"

namespace quorvel::python {

namespace {

// Polls between two looks at the clock: a poll precedes every examination,
// so the clock is read a few thousand times a second at most.
constexpr uint32_t pollsPerClockRead = 64;
constexpr auto askInterval = std::chrono::milliseconds(50);

}  // namespace

InterruptWatch::~InterruptWatch() {
    Py_XDECREF(type_);
    Py_XDECREF(value_);
    Py_XDECREF(traceback_);
}

bool InterruptWatch::requested(void* context) {
    auto& watch = *static_cast<InterruptWatch*>(context);
    if (watch.interrupted_.load(std::memory_order_relaxed)) return true;
    if (watch.flag_ != nullptr && watch.flag_->requested.load(std::memory_order_relaxed)) {
        watch.interrupted_.store(true, std::memory_order_relaxed);
        return true;
    }
    if (std::this_thread::get_id() != watch.caller_) return false;
    if (++watch.polls_ % pollsPerClockRead != 0) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now < watch.nextAsk_) return false;
    watch.nextAsk_ = now + askInterval;
    if (!mayTakeGil(watch.finalizing_)) {
        // The result could never reach Python: stop, give the memory back.
        watch.interrupted_.store(true, std::memory_order_relaxed);
        return true;
    }
    pybind11::gil_scoped_acquire held;
    // Runs the Python-level signal handlers when this is the main thread;
    // elsewhere it does nothing and returns 0.
    if (PyErr_CheckSignals() != 0) {
        PyErr_Fetch(&watch.type_, &watch.value_, &watch.traceback_);
        watch.interrupted_.store(true, std::memory_order_relaxed);
    }
    return watch.interrupted_.load(std::memory_order_relaxed);
}

void InterruptWatch::raise() {
    if (type_ == nullptr) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
    } else {
        PyErr_Restore(type_, value_, traceback_);
        type_ = value_ = traceback_ = nullptr;
    }
    throw pybind11::error_already_set();
}

}  // namespace quorvel::python
