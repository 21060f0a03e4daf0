// What every gateway call must hold, whatever its inputs: it returns the
// documented outputs or raises a clear host error under a quorvel
// identifier, never lets anything else escape, never writes past its
// outputs, never frees what it does not own, and gives back every working
// array before a successful return. A breach is reported and aborts, so the
// fuzzer records the input.
#pragma once

#include "gateway_calls.h"
#include "host.h"

namespace quorvel::fuzz {

// The call in a line per input, for a report (class, shape, first values).
void describeCall(const char* module, const Call& call);

void checkTrainingCall(const Call& call, const testhost::CallResult& result);
// The fast module: 5 or 6 inputs, 6 or 7 outputs (the 7th a struct), and
// the six model outputs as checkTrainingCall requires them.
void checkFastTrainingCall(const Call& call, const testhost::CallResult& result);

// The same call again gives the same result: the same message, or outputs
// of the same shapes and bits (results must not depend on stale memory).
void checkRepeatable(const testhost::CallResult& first, const testhost::CallResult& second);

// mustSucceed: the six outputs of a training call passed back unchanged
// with its own inputs must be accepted.
void checkPredictionCall(const Call& call, const testhost::CallResult& result, bool mustSucceed);

}  // namespace quorvel::fuzz
