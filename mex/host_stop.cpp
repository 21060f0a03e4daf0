#include "host_stop.h"

#include "mex.h"

// One small seam per host. Each poll is a read of one flag the host's own
// Ctrl-C handling sets; nothing is cleared, so after the gateway has given
// back its memory and raised its error the host treats the interrupt as it
// always does.
#if defined(HAVE_OCTAVE)  // set by Octave's mex.h
#include <csignal>
#include <octave/quit.h>
#else
// MATLAB's libut (undocumented, the usual way for a MEX file; link -lut).
// The test host (tests/host) provides it too, so tests can interrupt.
extern "C" bool utIsInterruptPending(void);
#endif

namespace quorvel::mex {

namespace {

#if defined(HAVE_OCTAVE)
// Octave's signal handling counts a Ctrl-C in octave_interrupt_state (above
// 0: pending) and acts on it only when the interpreter next checks, after
// this call. It is written by another thread, so read it afresh every time.
bool interruptPending(void*) {
    return *static_cast<volatile sig_atomic_t*>(&octave_interrupt_state) > 0;
}
#else
bool interruptPending(void*) { return utIsInterruptPending(); }
#endif

}  // namespace

StopCheck hostStopCheck() { return StopCheck{interruptPending, nullptr}; }

}  // namespace quorvel::mex
