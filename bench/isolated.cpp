/*
 * Runs a measurement in a forked child and carries its result back through a pipe as raw bytes,
 * which works because both processes share one build and Measurement holds plain values only. The
 * parent waits with a time limit, kills a child that sends no full result, and always reaps it.
 * Small helpers hash bits and read the clock.
 */
#include "isolated.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace quorvel::bench {

void BitHash::add(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i) {
        // FNV-1a mixes the byte in before multiplying; swapping the steps would change every hash.
        value ^= p[i];
        value *= 1099511628211ull;
    }
}

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

double residentBytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

}  // namespace

Measurement runIsolated(const std::function<void(Measurement&)>& body, double timeoutSeconds) {
    int channel[2];
    Measurement m;
    if (pipe(channel) != 0) return m;
    // Otherwise the child would inherit unwritten output.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return m;
    if (child == 0) {
        close(channel[0]);
        Measurement result;
        const double start = residentBytes();
        body(result);
        result.finished = true;
        result.rssGrowthBytes = start;  // the parent subtracts it from the peak
        const ssize_t written = write(channel[1], &result, sizeof result);
        // Skips the parent's exit handlers and stream buffers copied by fork.
        _exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 1);
    }
    close(channel[1]);
    pollfd waiting{channel[0], POLLIN, 0};
    const int ready = poll(&waiting, 1, static_cast<int>(timeoutSeconds * 1000));
    bool got = false;
    if (ready > 0) got = read(channel[0], &m, sizeof m) == static_cast<ssize_t>(sizeof m);
    if (!got) {
        kill(child, SIGKILL);
        m = Measurement{};
    }
    close(channel[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    // ru_maxrss is in kilobytes on Linux; the field still holds the child's starting size.
    if (got) m.rssGrowthBytes = static_cast<double>(usage.ru_maxrss) * 1024.0 - m.rssGrowthBytes;
    return m;
}

}  // namespace quorvel::bench
