// quorvel._core: the NumPy face of the binding's two entries (fit_entry.h,
// predict_entry.h). Only conversions live here: NumPy arrays become views
// of their own memory (no copy; wrong dtypes are refused, not converted),
// results become NumPy arrays over the buffers the entries filled (no copy
// either), and the entries' sentences become Python exceptions. The GIL is
// released while the core trains or predicts (gil_release.h: never taken
// back from a destructor, nor while the interpreter exits elsewhere).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <new>
#include <optional>
#include <stdexcept>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fit_entry.h"
#include "gil_release.h"
#include "grid_entry.h"
#include "interrupt_watch.h"
#include "predict_entry.h"
#include "thread_count.h"

namespace py = pybind11;
using namespace quorvel::python;

namespace {

// NumPy's flag for data and strides aligned to the element type.
constexpr int alignedFlag = 0x0100;

// The entries read elements through plain typed pointers, and a matching dtype does not promise
// alignment: a float64 field of a packed structured array can start at an odd address.
template <typename T>
void requireAligned(const py::array_t<T>& a, const char* name) {
    if (!(a.flags() & alignedFlag)) throw py::value_error(std::string(name) + " must be an aligned array.");
}

// Borrows the array's memory, so the array must outlive the view; the binding functions below hold
// theirs as arguments for the whole call. NumPy counts strides in bytes, the view in elements: a 5
// x 3 array in C order has strides 24 and 8, which become 3 and 1, in Fortran order 8 and 40,
// which become 1 and 5.
MatrixView matrixView(const py::array_t<double>& a, const char* name) {
    if (a.ndim() != 2) throw py::value_error(std::string(name) + " must be a 2-D array.");
    requireAligned(a, name);
    // Signed on purpose: a reversed slice such as X[::-1] has a negative stride, and dividing it
    // by the unsigned sizeof would turn it into a huge positive number.
    constexpr auto size = static_cast<py::ssize_t>(sizeof(double));
    return {a.data(), a.shape(0), a.shape(1), a.strides(0) / size, a.strides(1) / size};
}

// The one-dimensional case of matrixView, with the same borrowing: y[::2] over doubles has a
// stride of 16 bytes and becomes a view of stride 2.
template <typename T>
VectorView<T> vectorView(const py::array_t<T>& a, const char* name) {
    if (a.ndim() != 1) throw py::value_error(std::string(name) + " must be a 1-D array.");
    requireAligned(a, name);
    return {a.data(), a.shape(0), a.strides(0) / static_cast<py::ssize_t>(sizeof(T))};
}

// A NumPy array that owns the vector's buffer.
template <typename T>
py::array_t<T> adopt(std::vector<T>&& values, std::vector<py::ssize_t> shape, std::vector<py::ssize_t> strides) {
    // Moving a vector hands over its buffer, so the values stay where the entry wrote them. The
    // capsule deletes this vector once the last array that refers to it is gone.
    auto* owned = new std::vector<T>(std::move(values));
    py::capsule base(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    // The base argument is what avoids the copy: given a pointer without a base, pybind11 copies
    // the data into a new array. Shape and strides (in bytes) are taken as given, so they must fit
    // the vector's length.
    return py::array_t<T>(std::move(shape), std::move(strides), owned->data(), base);
}

// In both arrays index 0 is the shared kernel and index 1 the task kernel. Nothing is checked
// here; that is left to the check each caller runs on the finished call.
quorvel::KernelSetup kernelSetup(std::array<int32_t, 2> types, std::array<double, 2> widths, double mu) {
    quorvel::KernelSetup kernels;
    kernels.sharedKernel = {types[0], widths[0]};
    kernels.taskKernel = {types[1], widths[1]};
    kernels.mu = mu;
    return kernels;
}

// Names match exactly, case included. Any other name raises ValueError while the call is still
// being put together, before any training.
Solver solverNamed(const std::string& name) {
    if (name == "exact") return Solver::exact;
    if (name == "fast") return Solver::fast;
    throw py::value_error("solver must be 'exact' or 'fast'.");
}

// quorvel.ConvergenceError; the module keeps the reference, so a plain
// pointer outlives every call and has nothing to release at exit.
PyObject* convergenceError = nullptr;

// A fit's or grid's outcome as Python sees it: nothing when trained, else
// the interrupt the watch kept, MemoryError, ConvergenceError or ValueError
// with the entry's sentence.
void raiseUnlessTrained(const FitResult& result, InterruptWatch& watch) {
    // Needs the GIL, since several branches touch Python's error state; the callers get here after
    // withoutGil has returned.
    switch (result.outcome) {
        case FitOutcome::trained: break;
        // raise() is [[noreturn]], so this case cannot fall into the next one.
        case FitOutcome::stopped: watch.raise();
        // pybind11 turns std::bad_alloc into Python's MemoryError.
        case FitOutcome::noMemory: throw std::bad_alloc();
        case FitOutcome::notConverged:
            // Sets the pending Python error first, because error_already_set picks up whatever
            // error is pending when it is constructed.
            PyErr_SetString(convergenceError, result.message);
            throw py::error_already_set();
        case FitOutcome::badCall: throw py::value_error(result.message);
    }
}

// Builds Python objects, so it needs the GIL. The values are copied out, and the dict does not
// depend on the model, which ends with pyFit.
py::dict fastInfo(const quorvel::FastInfo& info) {
    py::dict d;
    d["iterations"] = info.iterations;
    d["objective"] = info.objective;
    d["max_violation"] = info.maxViolation;
    d["seconds"] = info.seconds;
    d["cache_hit_rate"] = info.cacheHitRate;
    return d;
}

// Runs in a fixed order: views and options, the check, the training without the GIL, the outcome
// turned into an exception if there is one, and only then the arrays. The result tuple starts with
// alpha, task ids, bias, rows and labels, the order in which predictCall takes a model back.
py::tuple pyFit(const py::array_t<double>& X, const py::array_t<double>& y, const py::array_t<int32_t>& taskIds,
                int64_t taskCount, std::array<int32_t, 2> kernelTypes, std::array<double, 2> widths, double mu,
                double C, const std::string& solver, double tolerance, int32_t threads,
                const std::optional<py::array_t<double>>& sampleWeight, const StopFlag* stopFlag) {
    FitCall call;
    call.X = matrixView(X, "X");
    call.labels = vectorView(y, "y");
    call.taskIds = vectorView(taskIds, "task_ids");
    call.taskCount = taskCount;
    call.kernels = kernelSetup(kernelTypes, widths, mu);
    call.C = C;
    call.solver = solverNamed(solver);
    call.tolerance = tolerance;
    call.threads = threads;
    // With None the weights stay as FitCall initialises them.
    if (sampleWeight) call.weights = vectorView(*sampleWeight, "sample_weight");
    if (const char* message = checkFitCall(call)) throw py::value_error(message);

    FittedModel model;
    // Built here, on the calling thread and with the GIL held, because the watch remembers this
    // thread as the only one that may ask Python for signals. It also has to outlive the lambda:
    // it may hold a Python exception, whose references are dropped under the GIL.
    InterruptWatch watch(stopFlag);
    // The lambda must not touch Python objects. It works on the views in call, whose arrays are
    // kept alive by this function's arguments, and on the plain C++ model.
    const FitResult result = withoutGil([&] { return fit(call, watch.stopCheck(), model); });
    raiseUnlessTrained(result, watch);
    const py::ssize_t n = model.supportCount;
    const py::ssize_t d = model.dimension;
    // Taken before the moves below, since a vector that has been moved from reports size 0.
    const py::ssize_t T = static_cast<py::ssize_t>(model.taskBias.size());
    constexpr py::ssize_t w = sizeof(double);
    // The support rows are column-major: with 3 support vectors of 2 columns the strides are 8 and
    // 24 bytes, so row 1, column 1 lies at byte 32, element 4 of the buffer.
    return py::make_tuple(adopt(std::move(model.supportAlpha), {n}, {w}),
                          adopt(std::move(model.supportTaskIds), {n}, {w}),
                          adopt(std::move(model.taskBias), {T}, {w}),
                          adopt(std::move(model.supportRows), {n, d}, {w, w * n}),
                          adopt(std::move(model.supportLabels), {n}, {w}), model.supportCount,
                          call.solver == Solver::fast ? py::object(fastInfo(model.fastInfo)) : py::object(py::none()));
}

// Gathers what both kinds of prediction share; the thread count and, for pyPredict, the labels are
// filled in by the caller, which also runs the check.
PredictCall predictCall(const py::array_t<double>& X, const py::array_t<int32_t>& taskIds,
                        std::array<int32_t, 2> kernelTypes, std::array<double, 2> widths, double mu,
                        const py::array_t<double>& alpha, const py::array_t<double>& supportTaskIds,
                        const py::array_t<double>& bias, const py::array_t<double>& supportRows,
                        const py::array_t<double>& supportLabels) {
    PredictCall call;
    call.X = matrixView(X, "X");
    call.taskIds = vectorView(taskIds, "task_ids");
    call.kernels = kernelSetup(kernelTypes, widths, mu);
    // Filled by position, so the order must stay that of ModelView's fields. Support task ids
    // arrive as doubles and are checked to be whole numbers before they are used as indices.
    call.model = {vectorView(alpha, "alpha"), vectorView(supportTaskIds, "support_task_ids"),
                  vectorView(bias, "bias"), matrixView(supportRows, "support_rows"),
                  vectorView(supportLabels, "support_labels")};
    return call;
}

// There is no InterruptWatch on this path: a Ctrl-C during a prediction takes effect once the call
// is back in Python.
py::array_t<double> pyDecisionFunction(const py::array_t<double>& X, const py::array_t<int32_t>& taskIds,
                                     std::array<int32_t, 2> kernelTypes, std::array<double, 2> widths, double mu,
                                     const py::array_t<double>& alpha, const py::array_t<double>& supportTaskIds,
                                     const py::array_t<double>& bias, const py::array_t<double>& supportRows,
                                     const py::array_t<double>& supportLabels, int32_t threads) {
    PredictCall call =
        predictCall(X, taskIds, kernelTypes, widths, mu, alpha, supportTaskIds, bias, supportRows, supportLabels);
    call.threads = threads;
    // Comes before the output array is allocated, so a refused call costs no result memory.
    if (const char* message = checkPredictCall(call)) throw py::value_error(message);
    py::array_t<double> values(call.X.rows);
    // The pointer is fetched while the GIL is still held; the lambda then writes through it
    // without using the Python API.
    double* out = values.mutable_data();
    // decisionValues checks the call again and works on the ids it copied during that check.
    // Another thread may change the arrays once the GIL is released, so this second check can
    // still fail after the first one passed.
    const char* message = withoutGil([&] { return decisionValues(call, out); });
    if (message != nullptr) throw py::value_error(message);
    return values;
}

py::tuple pyPredict(const py::array_t<double>& X, const py::array_t<int32_t>& taskIds,
                  std::array<int32_t, 2> kernelTypes, std::array<double, 2> widths, double mu,
                  const py::array_t<double>& alpha, const py::array_t<double>& supportTaskIds,
                  const py::array_t<double>& bias, const py::array_t<double>& supportRows,
                  const py::array_t<double>& supportLabels, const std::optional<py::array_t<double>>& y,
                  int32_t threads) {
    PredictCall call =
        predictCall(X, taskIds, kernelTypes, widths, mu, alpha, supportTaskIds, bias, supportRows, supportLabels);
    // The check accepts a y of length 0 as no labels, so an empty array passes even when X has
    // rows; any other length must equal the number of rows.
    if (y) call.labels = vectorView(*y, "y");
    call.threads = threads;
    if (const char* message = checkPredictCall(call)) throw py::value_error(message);
    // Filled in the caller's row order: predictLabels works on samples grouped by task and puts
    // each label back through the grouping's index.
    py::array_t<int32_t> labels(call.X.rows);
    int32_t* out = labels.mutable_data();
    double errorRate = 0.0;
    const char* message = withoutGil([&] { return predictLabels(call, out, errorRate); });
    if (message != nullptr) throw py::value_error(message);
    return py::make_tuple(labels, errorRate);
}

// Exact names only, as in solverNamed; an unknown one raises ValueError before the grid is checked
// or solved.
quorvel::WarmStart warmStartNamed(const std::string& name) {
    if (name == "clipped") return quorvel::WarmStart::clipped;
    if (name == "scaled") return quorvel::WarmStart::scaled;
    if (name == "cold") return quorvel::WarmStart::cold;
    throw py::value_error("warm_start must be 'clipped', 'scaled' or 'cold'.");
}

// Follows the same order of steps as pyFit, for a whole grid. mus comes before Cs in the
// arguments, but C is the first axis of the results.
py::dict pyGrid(const py::array_t<double>& X, const py::array_t<double>& y, const py::array_t<int32_t>& taskIds,
                int64_t taskCount, std::array<int32_t, 2> kernelTypes, std::array<double, 2> widths,
                std::vector<double> mus, std::vector<double> Cs, const py::array_t<int32_t>& folds, double tolerance,
                int32_t threads, double cacheMB, bool chainAlongMu, bool cellUnits, const std::string& warmStart,
                bool decision, int32_t onlyFold) {
    GridCall call;
    call.X = matrixView(X, "X");
    call.labels = vectorView(y, "y");
    call.taskIds = vectorView(taskIds, "task_ids");
    call.folds = vectorView(folds, "folds");
    call.taskCount = taskCount;
    // Set field by field, because kernelSetup takes a single mu and the grid has a list of them.
    call.sharedKernel = {kernelTypes[0], widths[0]};
    call.taskKernel = {kernelTypes[1], widths[1]};
    // From here on the parameters Cs and mus are empty; later code has to read call.Cs and
    // call.mus.
    call.Cs = std::move(Cs);
    call.mus = std::move(mus);
    call.options.tolerance = tolerance;
    call.options.threads = threads;
    call.options.cacheMB = cacheMB;
    call.options.chainAlongMu = chainAlongMu;
    call.options.cellUnits = cellUnits;
    call.options.warmStart = warmStartNamed(warmStart);
    call.options.onlyFold = onlyFold;
    call.decision = decision;
    if (const char* message = checkGridCall(call)) throw py::value_error(message);

    GridOutput out;
    // Built without a StopFlag, so a grid stops early only through Python's signal handling or an
    // interpreter that is shutting down.
    InterruptWatch watch;
    const FitResult result = withoutGil([&] { return solveGridCall(call, watch.stopCheck(), out); });
    raiseUnlessTrained(result, watch);
    const auto nC = static_cast<py::ssize_t>(call.Cs.size()), nMu = static_cast<py::ssize_t>(call.mus.size());
    // The number of folds is not an argument; it is known only from the output once the solve has
    // succeeded.
    const py::ssize_t K = out.foldCount, T = taskCount, N = call.X.rows;
    constexpr py::ssize_t w = sizeof(double);
    py::dict d;
    // The first axis varies fastest. With 2 Cs, 3 mus and 4 folds the strides are 8, 16, 48 and
    // 192 bytes, so index (1, 2, 0, 1) lies at byte 8 + 32 + 0 + 192 = 232, element 29.
    d["wrong"] = adopt(std::move(out.wrong), {nC, nMu, K, T}, {w, w * nC, w * nC * nMu, w * nC * nMu * K});
    d["tested"] = adopt(std::move(out.tested), {K, T}, {w, w * K});
    d["objective"] = adopt(std::move(out.objective), {nC, nMu, K}, {w, w * nC, w * nC * nMu});
    d["iterations"] = adopt(std::move(out.iterations), {nC, nMu, K}, {w, w * nC, w * nC * nMu});
    // Unless asked for, the vector is empty, and an array of shape nC x nMu x N over it would
    // describe memory that is not there; None is returned instead. Both branches are py::object
    // because the conditional needs one common type.
    d["decision"] = decision ? py::object(adopt(std::move(out.decision), {nC, nMu, N}, {w, w * nC, w * nC * nMu}))
                             : py::object(py::none());
    d["seconds"] = out.seconds;
    d["kernel_seconds"] = out.kernelSeconds;
    d["whole_kernels"] = out.wholeKernels;
    return d;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The multi-task SVM core: training and prediction over NumPy arrays (see quorvel.MultiTaskSVC).";
    // Set before any function is registered, so raiseUnlessTrained never sees it null.
    // py::exception only creates the type and installs no translator: a C++ runtime_error thrown
    // elsewhere still becomes a plain RuntimeError.
    convergenceError = py::exception<std::runtime_error>(m, "ConvergenceError", PyExc_RuntimeError).ptr();
    // Registered ahead of fit so that fit's generated signature shows the Python class name. The
    // call's argument keeps the flag alive while the watch points at it.
    py::class_<StopFlag>(m, "StopFlag", "A request to stop the trainings given it (fit's stop), set from any thread.")
        .def(py::init<>())
        .def("set", [](StopFlag& flag) { flag.requested.store(true, std::memory_order_relaxed); },
             "Asks every training given this flag to stop.");
    // noconvert makes pybind11 raise TypeError for a list or another dtype, such as int64 task
    // ids, where it would otherwise build a converted copy. None for stop arrives as a null
    // pointer, which InterruptWatch accepts.
    m.def("fit", &pyFit, py::arg("X").noconvert(), py::arg("y").noconvert(), py::arg("task_ids").noconvert(),
          py::arg("task_count"), py::arg("kernel_types"), py::arg("widths"), py::arg("mu"), py::arg("C"),
          py::arg("solver") = "exact", py::arg("tol") = 1e-3, py::arg("threads") = 0,
          py::arg("sample_weight").noconvert() = py::none(), py::arg("stop") = py::none(),
          "Trains; returns quorvel_mex's six outputs (alpha, svTask, bias, svX, svY, nSV) and, after the fast "
          "solver, its account (iterations, objective, max_violation, seconds, cache_hit_rate), else None. "
          "sample_weight: None, or one weight per row (finite, > 0; fast solver only), the box of row i "
          "being C * sample_weight[i]. stop: None or a StopFlag; once it is set, from any thread, the "
          "training stops with KeyboardInterrupt.");
    m.def("default_thread_count", &quorvel::defaultThreadCount,
          "The threads of a call given threads=0: QUORVEL_THREADS when valid, else the CPUs the process may use.");
    // The model arguments from alpha to support_labels follow the first five items of fit's tuple,
    // so those can be passed on in order.
    m.def("decision_function", &pyDecisionFunction, py::arg("X").noconvert(), py::arg("task_ids").noconvert(),
          py::arg("kernel_types"), py::arg("widths"), py::arg("mu"), py::arg("alpha").noconvert(),
          py::arg("support_task_ids").noconvert(), py::arg("bias").noconvert(), py::arg("support_rows").noconvert(),
          py::arg("support_labels").noconvert(), py::arg("threads") = 0,
          "The decision value of every row of X, on threads threads (0: default_thread_count()); the same bits "
          "for every count.");
    m.def("predict", &pyPredict, py::arg("X").noconvert(), py::arg("task_ids").noconvert(), py::arg("kernel_types"),
          py::arg("widths"), py::arg("mu"), py::arg("alpha").noconvert(), py::arg("support_task_ids").noconvert(),
          py::arg("bias").noconvert(), py::arg("support_rows").noconvert(), py::arg("support_labels").noconvert(),
          py::arg("y").noconvert() = py::none(), py::arg("threads") = 0,
          "Labels +1/-1 of every row of X and the error rate against y (0 without y).");
    // mus and Cs have no noconvert: they are copied into vectors, so a plain list of numbers will
    // do. X, y, task_ids and folds are viewed in place and need the exact dtype.
    m.def("grid", &pyGrid, py::arg("X").noconvert(), py::arg("y").noconvert(), py::arg("task_ids").noconvert(),
          py::arg("task_count"), py::arg("kernel_types"), py::arg("widths"), py::arg("mus"), py::arg("Cs"),
          py::arg("folds").noconvert(), py::arg("tol") = 1e-3, py::arg("threads") = 0, py::arg("cache_mb") = 1000.0,
          py::arg("chain_along_mu") = false, py::arg("cell_units") = false, py::arg("warm_start") = "clipped",
          py::arg("decision") = false, py::arg("only_fold") = 0,
          "Cross-validates every (C, mu) for one pair of kernels at once (the fast solver's optimum in every "
          "cell, kernel values computed once): a dict of wrong (C x mu x fold x task counts of misclassified "
          "held-out rows), tested (fold x task), objective and iterations (C x mu x fold), decision (C x mu x "
          "row, the value under the row's own fold's training, when asked for), seconds, kernel_seconds, "
          "whole_kernels. only_fold f > 0 solves fold f's cells alone (the others' stay 0).");
}
