// One training or prediction through the core's interface, built the way
// the gateways build it, timed, with a ledger of the bytes the core had out.
// Shared by the bench's tables.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "core_fixture.h"
#include "model.h"
#include "solver_state.h"
#include "train.h"

namespace quorvel::bench {

// calloc with a ledger of the bytes out, to report the core's peak.
struct MeasuringAllocator {
    double current = 0;
    double peak = 0;

    Allocator allocator() { return {&zeroed, &release, this}; }

    static void* zeroed(std::size_t count, std::size_t width, void* context) {
        auto* self = static_cast<MeasuringAllocator*>(context);
        auto* block = static_cast<std::size_t*>(std::calloc(1, count * width + 16));
        if (block == nullptr) return nullptr;
        block[0] = count * width;
        self->current += static_cast<double>(block[0]);
        if (self->current > self->peak) self->peak = self->current;
        return block + 2;
    }
    static void release(void* block, void* context) {
        auto* self = static_cast<MeasuringAllocator*>(context);
        auto* start = static_cast<std::size_t*>(block) - 2;
        self->current -= static_cast<double>(start[0]);
        std::free(start);
    }
};

// A training and a prediction of the core's interface.
using TrainFunction = std::function<TrainOutcome(Training&)>;
using PredictFunction = double (*)(const SampleSet&, const KernelSetup&, const Model&, int32_t*);

struct Trained {
    testing::TrainedModel model;
    double seconds = 0;
    TrainOutcome outcome = TrainOutcome::converged;
};


// Builds the sample set the way the training gateway does, times the
// training alone, and extracts the model in host form.
Trained train(const TrainFunction& which, const std::vector<testing::TaskMatrices>& tasks, const KernelSetup& kernels,
              double C, MeasuringAllocator& memory);

// The bit patterns of every training output and the outcome.
uint64_t modelHash(const Trained& t);

struct Predicted {
    double seconds = 0;
    double errorRate = 0;
    uint64_t hash = 0;
    std::vector<int32_t> labels;  // one per test row, in the order of the tasks
};

// Predicts the rows of tasks with the trained model, timed.
Predicted predict(PredictFunction which, const std::vector<testing::TaskMatrices>& tasks, const KernelSetup& kernels,
                  const testing::TrainedModel& trained, MeasuringAllocator& memory);

}  // namespace quorvel::bench
