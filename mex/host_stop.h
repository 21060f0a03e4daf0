// The seam through which a host can interrupt a long training: the training
// gateway polls the StopCheck this returns (core/solver_state.h).
#pragma once

#include "solver_state.h"

namespace quorvel::mex {

// For now no host interrupt is polled: the check is empty and training
// always runs to convergence. Interrupt support fills it in host_stop.cpp.
StopCheck hostStopCheck();

}  // namespace quorvel::mex
