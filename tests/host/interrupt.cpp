/*
 * Counts the polls since the last interruptAtPoll and answers yes from the chosen one on: with 3,
 * polls 1 and 2 get no.
 */
#include "interrupt.h"

namespace {

std::size_t pendingFrom = 0;
std::size_t polls = 0;

}  // namespace

namespace quorvel::testhost {

void interruptAtPoll(std::size_t poll) {
    pendingFrom = poll;
    polls = 0;
}

std::size_t interruptPolls() { return polls; }

}  // namespace quorvel::testhost

extern "C" bool utIsInterruptPending(void) {
    ++polls;
    return pendingFrom != 0 && polls >= pendingFrom;
}
