/*
 * Builds the arrays that the gateway suites feed in and compares what comes back. Training inputs
 * are made from a task list and passed with an entry point to the host's call; the outputs then
 * join inputs 2 to 5 in a prediction call. Golden matrices become host arrays for the same path.
 * Comparison is on shape and stored bytes.
 */
#include "gateway_fixture.h"

#include <cstring>
#include <sstream>

namespace quorvel::testhost {

// Values are column-major, so the first sample of the first task is (0.0, 0.1) with label -1 and
// the second is (1.0, 1.0) with label 1.
std::vector<Task> smallTasks() {
    return {
        {matrix(5, 2, {0.0, 1.0, 0.2, 0.9, 0.5, 0.1, 1.0, 0.0, 0.8, 0.4}), column({-1, 1, -1, 1, 1})},
        {matrix(4, 2, {0.3, 0.7, 0.1, 0.9, 0.6, 0.2, 0.8, 0.1}), column({1, -1, 1, -1})},
    };
}

std::vector<Array> trainingInputs(const Array& tasks) {
    return {tasks, row({1, 0}), row({0.7, 1}), scalar(1), scalar(10)};
}

std::vector<Array> predictionInputs(const Array& test, const std::vector<Array>& training,
                                    const std::vector<Array>& model) {
    // Needs at least five training inputs; a sixth, the options, is left out. Every model entry is
    // appended, so six outputs give 1 + 4 + 6 = 11 inputs.
    std::vector<Array> inputs{test, training[1], training[2], training[3], training[4]};
    inputs.insert(inputs.end(), model.begin(), model.end());
    return inputs;
}

CallResult train(const std::vector<Array>& inputs, int nlhs, std::size_t failAt) {
    return call(&quorvel_mex_entry, nlhs, inputs, failAt);
}

CallResult predict(const std::vector<Array>& inputs, int nlhs, std::size_t failAt) {
    return call(&predquorvel_mex_entry, nlhs, inputs, failAt);
}

CallResult trainFast(const std::vector<Array>& inputs, int nlhs, std::size_t failAt) {
    return call(&quorvel_fast_mex_entry, nlhs, inputs, failAt);
}

Array fromMatrix(const testing::Matrix& m) { return matrix(m.rows, m.cols, m.data); }

Array fromTasks(const std::vector<testing::TaskMatrices>& tasks) {
    std::vector<Task> list;
    for (const auto& task : tasks) list.push_back({fromMatrix(task.X), fromMatrix(task.y)});
    return taskList(list);
}

namespace {

// An empty vector may return a null pointer, which memcmp must not be given even for zero bytes.
bool sameData(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

}  // namespace

bool sameBits(const Array& actual, const testing::Matrix& expected) {
    return actual != nullptr && actual->rows == expected.rows && actual->cols == expected.cols &&
           sameData(actual->data, expected.data);
}

bool sameBits(const Array& actual, const Array& expected) {
    return actual != nullptr && expected != nullptr && actual->rows == expected->rows &&
           actual->cols == expected->cols && sameData(actual->data, expected->data);
}

std::string describe(const Array& array) {
    if (array == nullptr) return "(not stored)";
    std::ostringstream text;
    text << array->rows << "x" << array->cols << " [";
    for (double value : array->data) text << " " << value;
    text << " ]";
    return text.str();
}

}  // namespace quorvel::testhost
