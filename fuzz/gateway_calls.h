// Gateway calls built from fuzz bytes: task lists as struct arrays of any
// size with missing or extra fields, every class and shape of array the host
// can pass, kernel flags, widths, mu and C of any value, and model inputs
// that disagree with each other and with the test tasks. Sizes stay small
// (at most 5 tasks of 8 rows and 5 columns) so that every training is quick.
#pragma once

#include <cstddef>
#include <vector>

#include "fuzz_bytes.h"
#include "host.h"

namespace quorvel::fuzz {

using testhost::Array;

// Some inputs train for ever without the pair-step limit and take seconds
// to reach it; an interrupt at this poll ends them sooner, as a user would.
constexpr std::size_t safetyInterruptPoll = 20000;

// How a call's arguments came about, for the checks.
struct Call {
    int nlhs = 0;
    std::vector<Array> inputs;
    std::size_t failAt = 0;           // the mxCalloc request the host refuses; 0 none
    std::size_t interruptAtPoll = safetyInterruptPoll;  // the stop poll that finds an interrupt pending
};

// quorvel_mex(tasks, ktype, kwidth, mu, C), usually with 6 outputs.
Call takeTrainingCall(Bytes& bytes);

// The training call again for quorvel_fast_mex: sometimes with a 6th input,
// an options struct of fields named or misnamed and values of any class,
// sometimes with 7 outputs; from the bytes left after the other calls.
Call takeFastTrainingCall(Bytes& bytes, const Call& training);

// predquorvel_mex(test, ktype, kwidth, mu, C, alpha, svTask, bias, svX, svY, nSV)
// with a model made up from the bytes.
Call takePredictionCall(Bytes& bytes);

// A prediction that reuses a successful training call's inputs 1 to 5 and
// its six outputs as inputs 6 to 11, each possibly changed by the bytes.
// unchanged is set when nothing was changed and the host refuses nothing
// (prediction polls no interrupt): such a call must succeed.
Call takePredictionAfter(Bytes& bytes, const Call& training, const std::vector<Array>& outputs, bool& unchanged);

}  // namespace quorvel::fuzz
