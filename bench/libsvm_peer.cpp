/*
 * Converts the benchmark's dense rows to LIBSVM's node arrays, then times LIBSVM's training on
 * them. There are two routes: a single task goes in as plain rows with a built-in kernel and is
 * also timed on prediction, while several tasks go in as a full Gram matrix computed with the
 * core's own kernel. Without LIBSVM in the build, stubs keep the same interface, and callers must
 * ask libsvmAvailable first because the stub runs leave the measurement untouched.
 */
#include "libsvm_peer.h"

#ifdef QUORVEL_HAVE_LIBSVM
#include <libsvm/svm.h>
#endif

namespace quorvel::bench {

#ifdef QUORVEL_HAVE_LIBSVM

bool libsvmAvailable() { return true; }

namespace {

// Dense rows as LIBSVM's sparse nodes, indices from 1, each row ended by -1.
struct Nodes {
    std::vector<svm_node> storage;
    std::vector<svm_node*> rows;

    explicit Nodes(const testing::Matrix& X) {
        const std::size_t d = X.cols;
        // One extra node a row for the end mark: 3 rows of 2 features take 9 nodes.
        storage.resize(X.rows * (d + 1));
        for (std::size_t r = 0; r < X.rows; ++r) {
            svm_node* row = &storage[r * (d + 1)];
            for (std::size_t f = 0; f < d; ++f) row[f] = {static_cast<int>(f + 1), X.at(r, f)};
            row[d] = {-1, 0.0};
        }
        // Pointers are taken once storage has its final size; a later resize would leave them
        // dangling.
        for (std::size_t r = 0; r < X.rows; ++r) rows.push_back(&storage[r * (d + 1)]);
    }
};

// Swallows LIBSVM's progress output, which would otherwise land between the table's rows.
void quiet(const char*) {}

}  // namespace

void runLibsvm(const BenchCase& c, const testing::TaskMatrices& train, const testing::TaskMatrices& test,
               Measurement& m) {
    svm_set_print_string_function(&quiet);
    Nodes trainRows(train.X), testRows(test.X);
    std::vector<double> labels = train.y.data;
    svm_problem problem{static_cast<int>(train.X.rows), labels.data(), trainRows.rows.data()};
    svm_parameter parameter{};
    parameter.svm_type = C_SVC;
    parameter.kernel_type = c.gaussian ? RBF : LINEAR;
    const double width = gaussianWidth(c);
    parameter.gamma = 1.0 / (2.0 * width * width);
    parameter.cache_size = 100;  // MB, svm-train's default
    parameter.eps = 1e-3;
    // The factor that one task adds to the kernel is moved into C: mu = 0.5 gives three times C.
    parameter.C = c.C * (1.0 + 1.0 / c.mu);
    parameter.shrinking = 1;

    // A trained model points into the problem's rows, so those must live until the model is
    // destroyed.
    svm_model* model = nullptr;
    m.trainSeconds = fastestOf([&] {
        // Frees the previous repetition's model before the clock starts.
        if (model != nullptr) svm_free_and_destroy_model(&model);
        const double start = nowSeconds();
        model = svm_train(&problem, &parameter);
        return nowSeconds() - start;
    });
    m.supportCount = svm_get_nr_sv(model);

    double errors = 0;
    m.predictSeconds = fastestOf([&] {
        const double start = nowSeconds();
        // Reset in each repetition, or the errors would add up over all of them.
        errors = 0;
        for (std::size_t r = 0; r < test.X.rows; ++r) {
            // svm_predict returns a class label, not a decision value, so exact comparison works.
            if (svm_predict(model, testRows.rows[r]) != test.y.data[r]) errors += 1;
        }
        return nowSeconds() - start;
    });
    m.errorRate = errors / static_cast<double>(test.X.rows);
    svm_free_and_destroy_model(&model);
}

namespace {

// Every training row, row-major, with its task (1-based).
struct AllRows {
    std::vector<double> values;
    std::vector<int32_t> task;
    std::vector<double> labels;
    int32_t d = 0;

    explicit AllRows(const std::vector<testing::TaskMatrices>& tasks) {
        for (std::size_t t = 0; t < tasks.size(); ++t) {
            const testing::Matrix& X = tasks[t].X;
            // Every task must have the same number of columns, since row uses this one value as
            // its stride.
            d = static_cast<int32_t>(X.cols);
            for (std::size_t r = 0; r < X.rows; ++r) {
                for (std::size_t f = 0; f < X.cols; ++f) values.push_back(X.at(r, f));
                task.push_back(static_cast<int32_t>(t + 1));
                labels.push_back(tasks[t].y.data[r]);
            }
        }
    }
    const double* row(std::size_t i) const { return &values[i * static_cast<std::size_t>(d)]; }
};

// Row i of LIBSVM's precomputed form: {0, i + 1}, then {j + 1, K(i, j)}
// for every j, ended by -1; each pair's value computed once.
void fillGram(const AllRows& rows, const KernelSetup& kernels, std::vector<svm_node>& storage) {
    const std::size_t n = rows.labels.size();
    for (std::size_t i = 0; i < n; ++i) {
        svm_node* row = &storage[i * (n + 2)];
        row[0] = {0, static_cast<double>(i + 1)};
        row[n + 1] = {-1, 0.0};
        for (std::size_t j = 0; j <= i; ++j) {
            double k = kernelValue(rows.row(i), rows.row(j), rows.d, kernels.sharedKernel);
            // Rows of different tasks share only the first kernel; the second, divided by mu, is
            // added within a task.
            if (rows.task[i] == rows.task[j]) {
                k += kernelValue(rows.row(i), rows.row(j), rows.d, kernels.taskKernel) / kernels.mu;
            }
            row[j + 1] = {static_cast<int>(j + 1), k};
            storage[j * (n + 2) + i + 1] = {static_cast<int>(i + 1), k};
        }
    }
}

}  // namespace

double precomputedBytes(uint32_t samples) {
    return static_cast<double>(samples) * (static_cast<double>(samples) + 2) * sizeof(svm_node);
}

void runLibsvmPrecomputed(const BenchCase& c, const std::vector<testing::TaskMatrices>& tasks, Measurement& m) {
    svm_set_print_string_function(&quiet);
    const AllRows rows(tasks);
    const std::size_t n = rows.labels.size();
    const KernelSetup kernels = kernelsOf(c);
    // Allocated once, outside the timed part; each repetition overwrites the same nodes.
    std::vector<svm_node> storage(n * (n + 2));
    std::vector<svm_node*> starts(n);
    for (std::size_t i = 0; i < n; ++i) starts[i] = &storage[i * (n + 2)];
    std::vector<double> labels = rows.labels;
    svm_problem problem{static_cast<int>(n), labels.data(), starts.data()};
    svm_parameter parameter{};
    parameter.svm_type = C_SVC;
    parameter.kernel_type = PRECOMPUTED;
    parameter.cache_size = 100;
    parameter.eps = 1e-3;
    parameter.C = c.C;
    parameter.shrinking = 1;

    svm_model* model = nullptr;
    m.trainSeconds = fastestOf([&] {
        if (model != nullptr) svm_free_and_destroy_model(&model);
        const double start = nowSeconds();
        fillGram(rows, kernels, storage);
        model = svm_train(&problem, &parameter);
        return nowSeconds() - start;
    });
    m.supportCount = svm_get_nr_sv(model);
    svm_free_and_destroy_model(&model);
}

#else

bool libsvmAvailable() { return false; }

// Keeps the size estimate usable without svm_node, taking 16 bytes a node.
double precomputedBytes(uint32_t samples) { return static_cast<double>(samples) * (samples + 2.0) * 16; }

void runLibsvmPrecomputed(const BenchCase&, const std::vector<testing::TaskMatrices>&, Measurement&) {}

void runLibsvm(const BenchCase&, const testing::TaskMatrices&, const testing::TaskMatrices&, Measurement&) {}

#endif

}  // namespace quorvel::bench
