// quorvel_grid_mex: the cross-validated errors of a whole (C, mu) grid for
// one pair of kernels (core/grid).
//
//   [err, info, decision] = quorvel_grid_mex(tasks, ktype, kwidth, mu, C, folds, options)
//
// Inputs 1 to 3 as quorvel_fast_mex's; inputs 4 and 5 the lists of mu and
// C; input 6 the fold of every row, task after task.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "error_id.h"
#include "grid_options.h"
#include "grid_search.h"
#include "host_allocator.h"
#include "host_stop.h"
#include "mex.h"
#include "training_call.h"

namespace {

using quorvel::Allocator;
using quorvel::mex::Failure;
using quorvel::mex::formatted;

Failure outcomeFailure(quorvel::GridOutcome outcome) {
    switch (outcome) {
        case quorvel::GridOutcome::converged: return nullptr;
        case quorvel::GridOutcome::stopped: return "Training was interrupted.";
        case quorvel::GridOutcome::iterationLimitReached: return "Training did not converge.";
        case quorvel::GridOutcome::noMemory: break;
    }
    return "Not enough memory.";
}

// Every element of input position (a list of values above 0, Inf allowed).
Failure readList(const mxArray* input, int position, const char* name, std::vector<double>& values) {
    if (!quorvel::mex::isRealDouble(input) || mxGetNumberOfElements(input) < 1) {
        return formatted("Input %d must be a real double array with at least one element.", position);
    }
    const double* data = mxGetPr(input);
    values.assign(data, data + mxGetNumberOfElements(input));
    for (double v : values) {
        if (!(v > 0.0)) return formatted("Every %s (input %d) must be above 0.", name, position);
    }
    return nullptr;
}

// Input 6: a whole number from 0 up for each of the N rows (0: in no fold).
Failure readFolds(const mxArray* input, std::size_t sampleCount, std::vector<int32_t>& folds, int32_t& foldCount) {
    if (!quorvel::mex::isRealDouble(input) || mxGetNumberOfElements(input) != sampleCount) {
        return "Input 6 must be a real double array with one fold number for every row of the tasks.";
    }
    const double* data = mxGetPr(input);
    folds.resize(sampleCount);
    foldCount = 0;
    for (std::size_t k = 0; k < sampleCount; ++k) {
        const double f = data[k];
        if (!(std::trunc(f) == f && f >= 0.0 && f <= 1e6)) {
            return "Fold numbers (input 6) must be whole numbers from 0 (in no fold) to the number of folds.";
        }
        folds[k] = static_cast<int32_t>(f);
        if (folds[k] > foldCount) foldCount = folds[k];
    }
    if (foldCount < 1) return "Input 6 puts no row in a fold: give fold numbers from 1 up.";
    return nullptr;
}

mxArray* scalar(double value) {
    mxArray* a = mxCreateDoubleMatrix(1, 1, mxREAL);
    mxGetPr(a)[0] = value;
    return a;
}

mxArray* array(std::initializer_list<mwSize> shape, const std::vector<double>& values) {
    std::vector<mwSize> dims(shape);
    mxArray* a = mxCreateNumericArray(dims.size(), dims.data(), mxDOUBLE_CLASS, mxREAL);
    std::copy(values.begin(), values.end(), mxGetPr(a));
    return a;
}

struct Outputs {
    std::vector<double> wrong, tested, objective, iterations, decision;
};

// err(c, m): the held-out rows misclassified over all folds and tasks over
// the rows held out; info with the per-fold figures.
void writeOutputs(int nlhs, mxArray* plhs[], const Outputs& o, const quorvel::GridResults& r, mwSize Cs, mwSize mus,
                  mwSize K, mwSize T, mwSize N) {
    double held = 0.0;
    for (double v : o.tested) held += v;
    std::vector<double> error(Cs * mus, 0.0), foldError(Cs * mus * K, 0.0);
    for (mwSize t = 0; t < T; ++t) {
        for (mwSize f = 0; f < K; ++f) {
            for (mwSize q = 0; q < Cs * mus; ++q) {
                const double w = o.wrong[q + Cs * mus * (f + K * t)];
                error[q] += w;
                foldError[q + Cs * mus * f] += w;
            }
        }
    }
    for (double& e : error) e /= held;
    for (mwSize f = 0; f < K; ++f) {
        double inFold = 0.0;
        for (mwSize t = 0; t < T; ++t) inFold += o.tested[f + K * t];
        for (mwSize q = 0; q < Cs * mus; ++q) foldError[q + Cs * mus * f] /= inFold;
    }
    plhs[0] = array({Cs, mus}, error);
    if (nlhs >= 2) {
        const char* names[] = {"foldError", "wrong", "tested", "objective", "iterations", "seconds", "kernelSeconds",
                               "wholeKernels"};
        mxArray* info = mxCreateStructMatrix(1, 1, 8, names);
        mxSetField(info, 0, "foldError", array({Cs, mus, K}, foldError));
        mxSetField(info, 0, "wrong", array({Cs, mus, K, T}, o.wrong));
        mxSetField(info, 0, "tested", array({K, T}, o.tested));
        mxSetField(info, 0, "objective", array({Cs, mus, K}, o.objective));
        mxSetField(info, 0, "iterations", array({Cs, mus, K}, o.iterations));
        mxSetField(info, 0, "seconds", scalar(r.seconds));
        mxSetField(info, 0, "kernelSeconds", scalar(r.kernelSeconds));
        mxSetField(info, 0, "wholeKernels", scalar(r.wholeKernels ? 1.0 : 0.0));
        plhs[1] = info;
    }
    if (nlhs >= 3) plhs[2] = array({Cs, mus, N}, o.decision);
}

// Progress lines on the calling thread (the core reports there after
// every round), at most one a second and one at the end.
struct ProgressState {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(), last = start;
};

void printProgress(void* context, int64_t done, int64_t total) {
    auto& state = *static_cast<ProgressState*>(context);
    const auto now = std::chrono::steady_clock::now();
    if (done < total && now - state.last < std::chrono::seconds(1)) return;
    state.last = now;
    mexPrintf("quorvel_grid_mex: %lld of %lld trainings done, %.1f s\n", static_cast<long long>(done),
              static_cast<long long>(total), std::chrono::duration<double>(now - state.start).count());
}

quorvel::GridProgress progressLines(ProgressState& state) { return {&printProgress, &state}; }

Failure solve(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 6 && nrhs != 7) return "6 or 7 inputs required.";
    if (nlhs > 3) return "1 to 3 outputs required.";
    quorvel::mex::TrainingInputs inputs;
    if (Failure failure = quorvel::mex::readTrainingInputs(prhs, inputs)) return failure;
    std::vector<double> mus, Cs;
    if (Failure failure = readList(prhs[3], 4, "mu", mus)) return failure;
    if (Failure failure = readList(prhs[4], 5, "C", Cs)) return failure;
    quorvel::GridOptions options;
    bool verbose = false;
    if (nrhs == 7) {
        if (Failure failure = quorvel::mex::readGridOptions(prhs[6], options, verbose)) return failure;
    }
    std::size_t sampleCount = 0;
    for (std::size_t t = 0; t < inputs.taskCount; ++t) sampleCount += static_cast<std::size_t>(inputs.tasks[t].rowCount);
    std::vector<int32_t> folds;
    int32_t foldCount = 0;
    if (Failure failure = readFolds(prhs[5], sampleCount, folds, foldCount)) return failure;
    if (options.onlyFold > foldCount) return "Option \"onlyFold\" must be 0 (every fold) or a fold number.";

    const Allocator allocator = quorvel::mex::hostAllocator();
    quorvel::SampleSet set;
    quorvel::SolverState state;
    if (Failure failure = quorvel::mex::buildTraining(inputs, allocator, set, state)) return failure;
    const auto C = static_cast<mwSize>(Cs.size()), M = static_cast<mwSize>(mus.size());
    const auto K = static_cast<mwSize>(foldCount), T = static_cast<mwSize>(inputs.taskCount);
    Outputs o;
    o.wrong.resize(C * M * K * T);
    o.tested.resize(K * T);
    o.objective.resize(C * M * K);
    o.iterations.resize(C * M * K);
    if (nlhs >= 3) o.decision.resize(C * M * sampleCount);
    ProgressState progress;
    quorvel::GridResults results;
    results.wrong = o.wrong.data();
    results.tested = o.tested.data();
    results.objective = o.objective.data();
    results.iterations = o.iterations.data();
    results.decision = nlhs >= 3 ? o.decision.data() : nullptr;
    const quorvel::GridOutcome outcome =
        quorvel::solveGrid(set, inputs.taskCount, inputs.kernels.sharedKernel, inputs.kernels.taskKernel, Cs.data(),
                           static_cast<int32_t>(C), mus.data(), static_cast<int32_t>(M), folds.data(), foldCount,
                           options, quorvel::mex::hostStopCheck(), verbose ? progressLines(progress) : quorvel::GridProgress{},
                           allocator, results);
    quorvel::mex::releaseTraining(set, state, allocator);
    if (Failure failure = outcomeFailure(outcome)) return failure;
    writeOutputs(nlhs, plhs, o, results, C, M, K, T, static_cast<mwSize>(sampleCount));
    return nullptr;
}

// As in the other modules: the error is raised only after solve has
// returned, with nothing of ours live. The gateway's vectors and the grid's
// bookkeeping are std::vector: a refused request of theirs ends here as the
// memory message (the host reclaims its own blocks), never as an exception
// out of mexFunction.
Failure solveCaught(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    try {
        return solve(nlhs, plhs, nrhs, prhs);
    } catch (const std::bad_alloc&) {
        return "Not enough memory.";
    } catch (...) {
        return "Not enough memory.";
    }
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const Failure failure = solveCaught(nlhs, plhs, nrhs, prhs);
    if (failure != nullptr) quorvel::mex::raiseFailure(failure);
}
