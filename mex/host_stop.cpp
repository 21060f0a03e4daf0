#include "host_stop.h"

namespace quorvel::mex {

StopCheck hostStopCheck() { return StopCheck{}; }

}  // namespace quorvel::mex
