/*
 * Picks the thread count from the environment text if it parses, else from the processors
 * available; the parser's 0 means no valid request, so the two sources never mix.
 */
#include "thread_count.h"

#include <cstdlib>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace quorvel {

int32_t parseThreadCount(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    int32_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return 0;
        value = value * 10 + (*c - '0');
        // Tested after each digit, so value is at most 1024 before the next multiplication and
        // can't overflow: "99999" stops at 9999.
        if (value > maxThreadCount) return 0;
    }
    return value;
}

int32_t affinityThreadCount() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count > maxThreadCount ? maxThreadCount : count;
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    // The library returns 0 when it can't tell.
    if (count == 0) return 1;
    return count > static_cast<unsigned>(maxThreadCount) ? maxThreadCount : static_cast<int32_t>(count);
}

int32_t defaultThreadCount() {
    const int32_t asked = parseThreadCount(std::getenv("QUORVEL_THREADS"));
    return asked > 0 ? asked : affinityThreadCount();
}

}  // namespace quorvel
