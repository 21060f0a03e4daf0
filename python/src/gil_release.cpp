/*
 * Asks CPython whether it is finalizing, and parks a thread for good by repeating hour-long
 * sleeps.
 */
#include "gil_release.h"

#include <chrono>
#include <thread>

namespace quorvel::python {

bool interpreterFinalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

void waitForExit() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace quorvel::python
