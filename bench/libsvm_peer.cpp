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
        storage.resize(X.rows * (d + 1));
        for (std::size_t r = 0; r < X.rows; ++r) {
            svm_node* row = &storage[r * (d + 1)];
            for (std::size_t f = 0; f < d; ++f) row[f] = {static_cast<int>(f + 1), X.at(r, f)};
            row[d] = {-1, 0.0};
        }
        for (std::size_t r = 0; r < X.rows; ++r) rows.push_back(&storage[r * (d + 1)]);
    }
};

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
    parameter.C = c.C * (1.0 + 1.0 / c.mu);
    parameter.shrinking = 1;

    svm_model* model = nullptr;
    m.trainSeconds = fastestOf([&] {
        if (model != nullptr) svm_free_and_destroy_model(&model);
        const double start = nowSeconds();
        model = svm_train(&problem, &parameter);
        return nowSeconds() - start;
    });
    m.supportCount = svm_get_nr_sv(model);

    double errors = 0;
    m.predictSeconds = fastestOf([&] {
        const double start = nowSeconds();
        errors = 0;
        for (std::size_t r = 0; r < test.X.rows; ++r) {
            if (svm_predict(model, testRows.rows[r]) != test.y.data[r]) errors += 1;
        }
        return nowSeconds() - start;
    });
    m.errorRate = errors / static_cast<double>(test.X.rows);
    svm_free_and_destroy_model(&model);
}

#else

bool libsvmAvailable() { return false; }

void runLibsvm(const BenchCase&, const testing::TaskMatrices&, const testing::TaskMatrices&, Measurement&) {}

#endif

}  // namespace quorvel::bench
