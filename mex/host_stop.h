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
StopCheck hostStopCheck();

}  // namespace quorvel::mex
