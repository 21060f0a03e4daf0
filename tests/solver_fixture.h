// Small hand-made problems for the core's unit tests: task lists written as
// rows, built into a SampleSet and a zeroed SolverState.
#pragma once

#include <initializer_list>
#include <vector>

#include "golden_case.h"
#include "solver_state.h"
#include "test_allocator.h"

namespace quorvel::testing {

// A task from its rows (row-major, as written in a test) and labels.
TaskMatrices task(std::initializer_list<std::initializer_list<double>> rows, std::initializer_list<double> y);

// Linear shared and task kernels, mu = 1 unless changed.
KernelSetup linearKernels(double mu = 1.0);

struct Problem {
    CountingAllocator counting;
    std::vector<TaskMatrices> tasks;
    KernelSetup kernels;
    SampleSet set;
    SolverState state;

    Problem(std::vector<TaskMatrices> taskList, const KernelSetup& kernelSetup, double C);
    Problem(const Problem&) = delete;
    Problem& operator=(const Problem&) = delete;

    Training training() { return Training{set, kernels, state}; }
    std::vector<double> alphas() const { return {state.alpha, state.alpha + set.sampleCount}; }
    std::vector<double> biases() const { return {state.taskBias, state.taskBias + state.taskCount}; }
};

// The decision value of training sample k computed here, independently of
// the solver: the same ascending sum written out directly.
double referenceDecisionValue(const Problem& problem, int k);

}  // namespace quorvel::testing
