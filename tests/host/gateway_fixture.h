// Inputs and calls shared by the gateway suites over the test host.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "gateways.h"
#include "golden_case.h"
#include "host.h"

namespace quorvel::testhost {

// Two small tasks of two features, labels -1/+1, that train to a model with
// support vectors in both tasks: the valid call every check case mutates.
std::vector<Task> smallTasks();
// The five training inputs over a task list: Gaussian shared kernel, linear
// task kernel, mu = 1, C = 10.
std::vector<Array> trainingInputs(const Array& tasks);
// The eleven prediction inputs: the test list, inputs 2 to 5 of training and
// the six training outputs.
std::vector<Array> predictionInputs(const Array& test, const std::vector<Array>& training,
                                    const std::vector<Array>& model);

CallResult train(const std::vector<Array>& inputs, int nlhs = 6, std::size_t failAt = 0);
CallResult trainFast(const std::vector<Array>& inputs, int nlhs = 6, std::size_t failAt = 0);
CallResult predict(const std::vector<Array>& inputs, int nlhs = 2, std::size_t failAt = 0);

// Host arrays of golden matrices and task lists.
Array fromMatrix(const testing::Matrix& m);
Array fromTasks(const std::vector<testing::TaskMatrices>& tasks);

// Same shape and the same bit pattern in every element (NaN equals NaN,
// -0.0 differs from 0.0).
bool sameBits(const Array& actual, const testing::Matrix& expected);
bool sameBits(const Array& actual, const Array& expected);
std::string describe(const Array& array);

}  // namespace quorvel::testhost
