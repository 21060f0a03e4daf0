// A host that asks to stop at its stopAt-th poll and counts the polls, so
// that a test sees where a solver's run ends when the host asks it to.
#pragma once

#include "stop_check.h"

namespace quorvel::testing {

struct Countdown {
    int polls = 0;
    int stopAt = 0;

    static bool ask(void* context) {
        auto* self = static_cast<Countdown*>(context);
        return ++self->polls >= self->stopAt;
    }

    StopCheck check() { return StopCheck{&Countdown::ask, this}; }
};

}  // namespace quorvel::testing
