// The seam through which a host can interrupt a long training: the training
// gateways poll the StopCheck this returns (core/model/stop_check.h).
#pragma once

#include "stop_check.h"

namespace quorvel::mex {

// A check that answers true once the user has pressed Ctrl-C: in Octave it
// reads octave_interrupt_state, in MATLAB (and the test host) it asks
// utIsInterruptPending. A poll costs one read of a flag, too little to
// measure against the examination it precedes. The interrupt is left
// pending for the host.
//
// SIGTERM does not stop a training, and cannot safely: Octave (7) takes
// SIGTERM, SIGCHLD, SIGPIPE and its other asynchronous signals on a thread
// of its own by sigwait, so no handler a module installs ever runs, and the
// one mark a module can read, octave_signal_caught, is set alike for all
// of them: stopping on it would stop a training whenever a child process
// ends. Octave acts on the SIGTERM once the call has returned (it exits),
// unless a try/catch around the call recovers from the call's error first,
// which clears the mark. Only the interpreter, which may throw through the
// module's frames, could act on it sooner.
StopCheck hostStopCheck();

}  // namespace quorvel::mex
