/*
 * Turns rows written in a test into a problem the solver can run on, and evaluates decision values
 * directly as a check on it. Matrices from task() pass through buildSampleSet in Problem's
 * constructor, which moves the per-sample arrays into the solver state and then adds the task
 * biases. referenceDecisionValue reads that same state but uses the kernel functions defined here.
 */
#include "solver_fixture.h"

#include <cmath>
#include <stdexcept>

#include "core_fixture.h"

namespace quorvel::testing {

TaskMatrices task(std::initializer_list<std::initializer_list<double>> rows, std::initializer_list<double> y) {
    TaskMatrices t;
    t.X.rows = rows.size();
    t.X.cols = rows.size() == 0 ? 0 : rows.begin()->size();
    t.X.data.assign(t.X.rows * t.X.cols, 0.0);
    std::size_t r = 0;
    for (const auto& row : rows) {
        std::size_t c = 0;
        // Storage is column-major: rows {1, 2} and {3, 4} become 1, 3, 2, 4.
        for (double v : row) t.X.data[r + c++ * t.X.rows] = v;
        ++r;
    }
    t.y.rows = y.size();
    t.y.cols = 1;
    t.y.data.assign(y.begin(), y.end());
    return t;
}

KernelSetup linearKernels(double mu) {
    KernelSetup k;
    k.sharedKernel = {0, 1.0};
    k.taskKernel = {0, 1.0};
    k.mu = mu;
    return k;
}

Problem::Problem(std::vector<TaskMatrices> taskList, const KernelSetup& kernelSetup, double C)
    : tasks(std::move(taskList)), kernels(kernelSetup) {
    const Allocator allocator = counting.allocator();
    const std::vector<TaskData> views = taskViews(tasks);
    PerSampleArrays extras;
    if (buildSampleSet(views.data(), views.size(), BuildFor::training, allocator, set, extras) != Status::ok) {
        throw std::runtime_error("out of memory");
    }
    state.alpha = extras.alpha;
    state.errorCache = extras.errorCache;
    state.C = C;
    // Sized by the task list, empty tasks included, because a task's id - 1 is its index here.
    if (obtainTaskBias(allocator, tasks.size(), state) != Status::ok) throw std::runtime_error("out of memory");
}

namespace {

double dot(const double* a, const double* b, int d) {
    double s = 0.0;
    for (int m = 0; m < d; ++m) s += a[m] * b[m];
    return s;
}

double gaussian(const double* a, const double* b, int d, double width) {
    double s = 0.0;
    for (int m = 0; m < d; ++m) s += (a[m] - b[m]) * (a[m] - b[m]);
    return std::exp((s * -0.5) / (width * width));
}

double kernel(const KernelSpec& kernelSpec, const double* a, const double* b, int d) {
    return kernelSpec.kernelType == 0 ? dot(a, b, d) : gaussian(a, b, d, kernelSpec.width);
}

}  // namespace

double referenceDecisionValue(const Problem& p, int k) {
    const SampleSet& s = p.set;
    double sum = 0.0;
    for (uint32_t i = 0; i < s.sampleCount; ++i) {
        const double a = p.state.alpha[i];
        // Written as a negated comparison so that a NaN multiplier is skipped too; a <= 0 would
        // let it into the sum.
        if (!(a > 0)) continue;
        sum += kernel(p.kernels.sharedKernel, s.rows[i], s.rows[k], s.dimension) * (s.labels[i] * a);
        if (s.taskIds[i] == s.taskIds[k]) {
            // Tests compare this sum for exact equality, so the grouping of the factors matters:
            // regrouping them can round differently.
            sum += kernel(p.kernels.taskKernel, s.rows[i], s.rows[k], s.dimension) * (((1 / p.kernels.mu) * a) * s.labels[i]);
        }
    }
    return sum + p.state.taskBias[s.taskIds[k] - 1];
}

}  // namespace quorvel::testing
