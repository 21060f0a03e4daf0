// The test host's pending interrupt. The gateways ask for it the way they
// ask MATLAB, through libut's utIsInterruptPending (mex/host_stop.cpp), so
// a test can press Ctrl-C at a chosen poll of a training.
#pragma once

#include <cstddef>

extern "C" bool utIsInterruptPending(void);

namespace quorvel::testhost {

// From now on the poll numbered `poll` (1-based, counted from this call)
// and every later one find an interrupt pending; 0 never does.
void interruptAtPoll(std::size_t poll);

// The polls made since interruptAtPoll.
std::size_t interruptPolls();

}  // namespace quorvel::testhost
