// The sample weights of a fast training call, in the order the core takes
// its samples (task by task): each of the caller's weights read once, into
// a copy the caller can no longer change, and checked there.
#pragma once

#include <cstdint>
#include <vector>

#include "views.h"

namespace quorvel::python {

// Requires: weights.length == order.size(), every order[k] a row of it.
// Ensures: sampleWeights[k] = weights.at(order[k]); returns null when every
// one is finite and above 0, else the sentence that says which is not and
// what to give. Throws std::bad_alloc when memory runs out.
const char* gatherWeights(const VectorView<double>& weights, const std::vector<int64_t>& order,
                          std::vector<double>& sampleWeights);

}  // namespace quorvel::python
