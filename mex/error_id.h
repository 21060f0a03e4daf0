// The identifier every gateway message is raised with, so that a caller can
// tell the kinds of failure apart (err.identifier in MATLAB and Octave)
// without parsing the text, and the one place that raises it.
#pragma once

#include "arguments.h"

namespace quorvel::mex {

// Ensures: one of
//   quorvel:inputCount    wrong number of inputs
//   quorvel:outputCount   wrong number of outputs
//   quorvel:noMemory      a working array did not fit
//   quorvel:notConverged  training reached its step limit
//   quorvel:interrupted   Ctrl-C during training
//   quorvel:badInput      every other message: an input of the wrong class,
//                         shape or value
const char* errorIdentifier(Failure message);

// Raises message (not null) as a host error under its identifier, the text
// unchanged. Does not return.
void raiseFailure(Failure message);

}  // namespace quorvel::mex
