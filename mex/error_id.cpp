#include "error_id.h"

#include <cstring>

namespace quorvel::mex {

namespace {

bool endsWith(const char* text, const char* suffix) {
    const std::size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

}  // namespace

const char* errorIdentifier(Failure message) {
    if (endsWith(message, " inputs required.")) return "quorvel:inputCount";
    if (endsWith(message, " outputs required.")) return "quorvel:outputCount";
    if (std::strncmp(message, "Not enough memory", 17) == 0) return "quorvel:noMemory";
    if (std::strcmp(message, "Training did not converge.") == 0) return "quorvel:notConverged";
    if (std::strcmp(message, "Training was interrupted.") == 0) return "quorvel:interrupted";
    return "quorvel:badInput";
}

// The message goes in as an argument, never as the format: a '%' in it
// stays a '%'.
void raiseFailure(Failure message) { mexErrMsgIdAndTxt(errorIdentifier(message), "%s", message); }

}  // namespace quorvel::mex
