/*
 * Gathers the caller's weights into sample order in one pass, then checks only that copy.
 */
#include "sample_weights.h"

#include <cmath>

namespace quorvel::python {

const char* gatherWeights(const VectorView<double>& weights, const std::vector<int64_t>& order,
                          std::vector<double>& sampleWeights) {
    sampleWeights.resize(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) sampleWeights[k] = weights.at(order[k]);
    for (const double w : sampleWeights) {
        // NaN and infinity fail isfinite; 0, -0.0 and negatives fail the comparison. On refusal
        // sampleWeights stays filled.
        if (!(std::isfinite(w) && w > 0.0)) {
            return "Sample weights must be finite and above 0: leave out the rows of weight 0.";
        }
    }
    return nullptr;
}

}  // namespace quorvel::python
