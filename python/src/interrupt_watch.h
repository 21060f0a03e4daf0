// Ctrl-C during a training: a StopCheck that asks Python's signal handling,
// which only the thread holding the GIL may do (PyErr_CheckSignals). The
// training runs with the GIL released, so the check takes it back briefly,
// at most every 50 ms and only on the thread that started the training;
// every other poll reads one flag. A KeyboardInterrupt (or whatever the
// SIGINT handler raised) is kept and raised again once training has
// stopped and given back its memory. Once the interpreter finalizes on
// another thread, the check stops the training without asking for the GIL
// (gil_release.h says why). A training on a worker thread, where Python
// runs no signal handler, is stopped through a StopFlag that the thread
// waiting for it sets (the pairs of one-vs-one trained side by side).
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "gil_release.h"
#include "stop_check.h"

namespace quorvel::python {

// A request to stop, set from any thread (quorvel._core.StopFlag).
struct StopFlag {
    std::atomic<bool> requested{false};
};

class InterruptWatch {
public:
    // Requires: the GIL held. flag: null, or a flag that outlives the
    // watch; once set, the training stops.
    explicit InterruptWatch(const StopFlag* flag = nullptr) : flag_(flag) {}
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    ~InterruptWatch();

    StopCheck stopCheck() { return StopCheck{&requested, this}; }

    // Raises the kept exception (KeyboardInterrupt when the handler left
    // none). Requires: the GIL held and training returned.
    [[noreturn]] void raise();

private:
    static bool requested(void* context);

    const StopFlag* flag_ = nullptr;
    std::atomic<bool> interrupted_{false};
    std::thread::id caller_ = std::this_thread::get_id();
    bool finalizing_ = finalizingThread();  // constructed with the GIL held
    std::chrono::steady_clock::time_point nextAsk_ = std::chrono::steady_clock::now();
    uint32_t polls_ = 0;
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
};

}  // namespace quorvel::python
