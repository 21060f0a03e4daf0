// Running C++ work with the GIL released, and taking it back safely while
// the interpreter exits.
//
// CPython ends a thread that asks for the GIL while the interpreter
// finalizes on another thread (PyEval_RestoreThread calls pthread_exit on
// 3.11 and 3.12). pthread_exit unwinds the C++ frames with a forced unwind;
// met in a destructor (pybind11's gil_scoped_release takes the GIL back in
// its own) or caught by a catch (...) that does not rethrow, it aborts the
// process. So a fit in a daemon thread aborted the interpreter's exit.
//
// Here the GIL is taken back by a plain call, never from a destructor or a
// handler, and not at all when the interpreter finalizes elsewhere: that
// thread then waits, asleep, for the process to end (the work's result can
// never reach Python; the interpreter's exit does not wait for it and ends
// it). What is left is the instant between the look at the interpreter and
// the request for the GIL; should finalization begin right then, CPython's
// forced unwind passes through these frames cleanly.
#pragma once

#include <Python.h>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

#include <exception>
#include <optional>
#include <utility>

namespace quorvel::python {

// Whether the interpreter is finalizing; may be read without the GIL.
bool interpreterFinalizing();

// A thread that held the GIL with the interpreter already finalizing is
// the finalizing thread itself, which CPython never ends: it alone may
// still take the GIL back. Requires: the GIL held.
inline bool finalizingThread() { return interpreterFinalizing(); }

// Whether this thread may ask for the GIL without being ended: the
// finalizing thread always, any other while the interpreter does not
// finalize.
inline bool mayTakeGil(bool finalizing) { return finalizing || !interpreterFinalizing(); }

// Sleeps until the process ends. For a thread that may no longer take the
// GIL: it must not return to Python, and the exit does not wait for it.
[[noreturn]] void waitForExit();

// Returns work() run with the GIL released, or rethrows what it threw,
// once the GIL is back. Requires: the GIL held; work neither touches
// Python nor returns void.
template <typename Work>
auto withoutGil(Work&& work) {
    const bool finalizing = finalizingThread();
    PyThreadState* state = PyEval_SaveThread();
    std::optional<decltype(work())> result;
    std::exception_ptr failure;
    try {
        result.emplace(work());
#if defined(__GLIBCXX__)
    } catch (abi::__forced_unwind&) {
        throw;  // CPython ending the thread: let it end
#endif
    } catch (...) {
        failure = std::current_exception();
    }
    if (!mayTakeGil(finalizing)) waitForExit();
    PyEval_RestoreThread(state);
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

}  // namespace quorvel::python
