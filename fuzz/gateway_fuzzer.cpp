// libFuzzer target: the gateways driven through the test host. One input
// is a training call, a prediction call with a made-up model, or a training
// whose outputs, changed or not, feed a prediction; every training call runs
// through the fast module too, with options from the bytes left. Each call is checked
// against the contract every call must keep (call_checks.h), and one that
// succeeds runs again and must give the same bits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "call_checks.h"
#include "gateway_calls.h"
#include "gateways.h"
#include "host.h"
#include "interrupt.h"

namespace {

using namespace quorvel;

// QUORVEL_FUZZ_DESCRIBE=1 prints every call before it runs, to turn a
// finding into a regression test.
const bool describe = std::getenv("QUORVEL_FUZZ_DESCRIBE") != nullptr;

testhost::CallResult run(testhost::Entry entry, const fuzz::Call& call) {
    if (describe) {
        fuzz::describeCall(entry == quorvel_mex_entry        ? "quorvel_mex"
                           : entry == quorvel_fast_mex_entry ? "quorvel_fast_mex"
                                                             : "predquorvel_mex",
                           call);
    }
    testhost::interruptAtPoll(call.interruptAtPoll);
    return testhost::call(entry, call.nlhs, call.inputs, call.failAt);
}

}  // namespace

// A host whose memory runs out: a request above 1 GiB fails (null, or
// std::bad_alloc) instead of ending the fuzzer, which is how the gateways
// meet a task list that claims 2^31 elements.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=1024"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Bytes bytes{data, size};
    const std::size_t kind = fuzz::takeBelow(bytes, 3);
    if (kind == 1) {
        const fuzz::Call prediction = fuzz::takePredictionCall(bytes);
        fuzz::checkPredictionCall(prediction, run(predquorvel_mex_entry, prediction), false);
        return 0;
    }
    const fuzz::Call training = fuzz::takeTrainingCall(bytes);
    const testhost::CallResult trained = run(quorvel_mex_entry, training);
    fuzz::checkTrainingCall(training, trained);
    if (!trained.failed) fuzz::checkRepeatable(trained, run(quorvel_mex_entry, training));
    if (kind == 2 && !trained.failed) {
        bool unchanged = false;
        const fuzz::Call prediction = fuzz::takePredictionAfter(bytes, training, trained.outputs, unchanged);
        const testhost::CallResult predicted = run(predquorvel_mex_entry, prediction);
        fuzz::checkPredictionCall(prediction, predicted, unchanged);
        if (!predicted.failed) fuzz::checkRepeatable(predicted, run(predquorvel_mex_entry, prediction));
    }
    const fuzz::Call fast = fuzz::takeFastTrainingCall(bytes, training);
    const testhost::CallResult fastTrained = run(quorvel_fast_mex_entry, fast);
    fuzz::checkFastTrainingCall(fast, fastTrained);
    if (!fastTrained.failed) fuzz::checkRepeatable(fastTrained, run(quorvel_fast_mex_entry, fast));
    return 0;
}
