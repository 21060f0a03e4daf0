#include "thread_team.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quorvel {

namespace {

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// How long an idle worker spins before it sleeps. Pair steps follow each
// other within microseconds in a training, so a worker that spins this
// long is there for the next pass without a wake-up; one that finds no
// work for longer costs nothing more.
constexpr auto spinTime = std::chrono::microseconds(100);

// A claim word: the end of a block of pieces in the high half, the next
// piece to claim in the low half. A dispatch stores both at once, so a
// worker's fetch_add tells it in one step whether its piece belongs to the
// job that is current (low < high) or to none.
constexpr int pieceShift = 32;

// The width of a cache line on the machines this runs on.
constexpr std::size_t cacheLine = 64;
inline uint64_t claimWord(uint64_t from, uint64_t to) { return (to << pieceShift) | from; }

// A block of a job's pieces, first claimed by the thread of its lane: the
// calling thread's lane 0, worker t's lane t + 1. A job's pieces are
// dealt to the lanes in order, so that a thread gets about the same share
// of the positions in every job of a training, and the gradient and column
// entries there stay in its cache; a thread done with its own block claims
// from the next lanes'. Claimed by whoever was first, the pieces of pair
// steps moved their data between caches at every job: with lanes, 5000 to
// 10 000 samples on 7 threads trained 5 to 10% faster (measured).
struct alignas(cacheLine) Lane {
    std::atomic<uint64_t> claim{0};
};

}  // namespace

struct TeamWorkers {
    explicit TeamWorkers(int32_t threadCount) : threadCount(threadCount) {}

    int32_t threadCount;    // threads in threads[]
    int32_t started = 0;    // threads running
    std::thread* threads = nullptr;
    Lane* lanes = nullptr;  // threadCount + 1
    // The job: written by the calling thread before the claim word is
    // stored, read by a worker only after it has claimed a piece of it.
    void (*call)(void*, int64_t, int64_t) = nullptr;
    void* context = nullptr;
    int64_t total = 0;
    int64_t grain = 0;
    // Each word below, and each lane's, on a cache line of its own: idle
    // workers read generation all the time, and each claim and each
    // finished piece wrote a line they shared with it, which they then
    // fetched again. Apart, pair steps of 5000 samples on 7 threads trained
    // 15 to 20% faster (measured).
    alignas(cacheLine) std::atomic<int64_t> done{0};
    // Bumped at every dispatch and at the end; a worker that has seen no
    // change for spinTime sleeps on wake until it changes.
    alignas(cacheLine) std::atomic<uint32_t> generation{0};
    std::atomic<int32_t> sleepers{0};
    alignas(cacheLine) std::mutex sleep;
    std::condition_variable wake;
    std::atomic<bool> quit{false};
};

namespace {

// Claims and runs pieces of the current job, its own lane's first, then
// the next lanes' in turn, until none is left.
void runPieces(TeamWorkers& w, int32_t lane) {
    const int32_t lanes = w.threadCount + 1;
    for (int32_t k = 0; k < lanes; ++k) {
        std::atomic<uint64_t>& claim = w.lanes[(lane + k) % lanes].claim;
        for (;;) {
            // A look first: idle workers write a claim word only when a
            // piece is left, so they keep its cache line from the others'
            // claims, and each fails on a block at most once per job.
            const uint64_t seen = claim.load(std::memory_order_relaxed);
            if ((seen & 0xFFFFFFFFu) >= (seen >> pieceShift)) break;
            const uint64_t word = claim.fetch_add(1, std::memory_order_acq_rel);
            const uint64_t piece = word & 0xFFFFFFFFu;
            if (piece >= (word >> pieceShift)) break;
            const int64_t from = static_cast<int64_t>(piece) * w.grain;
            const int64_t to = from + w.grain < w.total ? from + w.grain : w.total;
            w.call(w.context, from, to);
            w.done.fetch_add(1, std::memory_order_acq_rel);
        }
    }
}

// A worker may start after the job it was started for, and after the end
// too: quit is looked at before every wait.
void workerLoop(TeamWorkers* w, int32_t lane) noexcept {
    uint32_t seen = w->generation.load(std::memory_order_seq_cst);
    for (;;) {
        runPieces(*w, lane);
        // Spin for the next job, then sleep until one comes.
        const auto until = std::chrono::steady_clock::now() + spinTime;
        auto idle = [&] {
            return w->generation.load(std::memory_order_seq_cst) == seen && !w->quit.load(std::memory_order_seq_cst);
        };
        for (int spins = 1; idle(); ++spins) {
            relax();
            if (spins % 64 == 0 && std::chrono::steady_clock::now() > until) break;
        }
        if (idle()) {
            // Counted as a sleeper before the last look: a dispatch either
            // sees the count and wakes it, or came first and is seen here.
            std::unique_lock<std::mutex> lock(w->sleep);
            w->sleepers.fetch_add(1, std::memory_order_seq_cst);
            while (idle()) w->wake.wait(lock);
            w->sleepers.fetch_sub(1, std::memory_order_seq_cst);
        }
        if (w->quit.load(std::memory_order_seq_cst)) return;
        seen = w->generation.load(std::memory_order_seq_cst);
    }
}

// Announces a job of helpers' pieces beyond the calling thread's:
// spinning workers see the new generation, and as many sleeping ones as
// there are such pieces are woken (one notify each; a worker left asleep
// is counted still and woken by a later job). A woken worker that finds
// no piece left goes back to spinning, then to sleep: waking all of them
// for a job of three pieces costs every one a wake-up on a busy machine.
void wakeWorkers(TeamWorkers& w, int64_t helpers) {
    w.generation.fetch_add(1, std::memory_order_seq_cst);
    const int32_t sleeping = w.sleepers.load(std::memory_order_seq_cst);
    if (sleeping == 0 || helpers <= 0) return;
    { const std::lock_guard<std::mutex> lock(w.sleep); }
    if (helpers >= sleeping) {
        w.wake.notify_all();
        return;
    }
    for (int64_t k = 0; k < helpers; ++k) w.wake.notify_one();
}

// The end: every worker, asleep or not, sees quit.
void wakeEveryWorker(TeamWorkers& w) {
    w.generation.fetch_add(1, std::memory_order_seq_cst);
    { const std::lock_guard<std::mutex> lock(w.sleep); }
    w.wake.notify_all();
}

}  // namespace

ThreadTeam::ThreadTeam(int32_t threadCount, int64_t pieceWork)
    : size_(threadCount < 1 ? 1 : threadCount), pieceWork_(pieceWork < 1 ? 1 : pieceWork) {}

ThreadTeam::~ThreadTeam() {
    if (workers_ == nullptr) return;
    workers_->quit.store(true, std::memory_order_seq_cst);
    wakeEveryWorker(*workers_);
    for (int32_t t = 0; t < workers_->started; ++t) workers_->threads[t].join();
    delete[] workers_->threads;
    delete[] workers_->lanes;
    delete workers_;
}

bool ThreadTeam::startWorkers(int32_t wanted) {
    if (workers_ == nullptr) {
        if (startFailed_) return false;
        workers_ = new (std::nothrow) TeamWorkers(size_ - 1);
        if (workers_ != nullptr) {
            workers_->threads = new (std::nothrow) std::thread[size_ - 1];
            workers_->lanes = new (std::nothrow) Lane[size_];
        }
        if (workers_ == nullptr || workers_->threads == nullptr || workers_->lanes == nullptr) {
            if (workers_ != nullptr) {
                delete[] workers_->threads;
                delete[] workers_->lanes;
            }
            delete workers_;
            workers_ = nullptr;
            startFailed_ = true;
            return false;
        }
    }
    if (wanted > workers_->threadCount) wanted = workers_->threadCount;
    // A thread the system refuses (std::system_error) leaves the team
    // smaller, and no more are asked for; the pieces are the same whoever
    // runs them.
    if (!startFailed_) {
        try {
            for (; workers_->started < wanted; ++workers_->started) {
                workers_->threads[workers_->started] = std::thread(workerLoop, workers_, workers_->started + 1);
            }
        } catch (...) {
            startFailed_ = true;
        }
    }
    return workers_->started > 0;
}

bool ThreadTeam::anyAwake() const {
    return workers_ != nullptr && workers_->sleepers.load(std::memory_order_seq_cst) < workers_->started;
}

void ThreadTeam::run(int64_t count, int64_t grain, void (*call)(void*, int64_t, int64_t), void* context,
                     bool wake) {
    const int64_t pieces = (count + grain - 1) / grain;
    // Workers start as jobs need them: a job of p pieces has work for p - 1
    // besides the calling thread, and starting one costs about as much as
    // two pieces (30 to 60 us here).
    const int32_t wanted = pieces - 1 < size_ - 1 ? static_cast<int32_t>(pieces - 1) : size_ - 1;
    const bool helped = wake ? startWorkers(wanted) : anyAwake();
    if (pieces <= 1 || size_ <= 1 || pieces >= (int64_t{1} << 31) || !helped) {
        call(context, 0, count);
        return;
    }
    TeamWorkers& w = *workers_;
    w.call = call;
    w.context = context;
    w.total = count;
    w.grain = grain;
    w.done.store(0, std::memory_order_relaxed);
    // The pieces dealt in order to the lanes of the threads running; a
    // lane of a thread not yet started keeps an empty block.
    const auto lanes = static_cast<uint64_t>(w.started) + 1;
    const auto total = static_cast<uint64_t>(pieces);
    for (uint64_t lane = 0; lane < lanes; ++lane) {
        w.lanes[lane].claim.store(claimWord(lane * total / lanes, (lane + 1) * total / lanes),
                                  std::memory_order_release);
    }
    wakeWorkers(w, wake ? pieces - 1 : 0);
    runPieces(w, 0);
    // The other pieces are under way on workers; each takes microseconds.
    while (w.done.load(std::memory_order_acquire) < pieces) relax();
}

}  // namespace quorvel
