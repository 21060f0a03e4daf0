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
// other within microseconds in a training, but a lane that only the larger
// jobs reach (the enclosures computed ahead, one per thread) may see one
// every few hundred microseconds; woken each time, its worker came late to
// every such job. A millisecond rather than 100 us took gauss N=5000 d=20
// T=20 and gauss N=2000 d=10 on 15 threads from 57 000 context switches to
// 6300, and the first from 2.2 s to 1.9 s.
constexpr auto spinTime = std::chrono::microseconds(1000);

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
//
// An idle worker spins on its own lane's claim word, so a dispatch reaches
// it in one cache line; the pieces of a lane that are done are counted on
// a line of their own, which only the threads finishing them write and
// the calling thread reads. With one word for all, every worker fetched
// the line of the word the job was announced in, the one its pieces were
// counted in and every lane's in turn: a job of 4 pieces of 0.6 us took
// 2.1 us on 4 threads (measured), where one line per worker each way took
// 1.1 us.
//
// The job itself is copied into every lane it is dealt to, on the line of
// the claim word: written by the calling thread before that word is
// stored, read by a thread only after it has claimed a piece there. On a
// line of its own, which every worker of the job read, each dispatch
// first took that line back from all of them, and each worker then
// fetched it as a second miss: with 15 threads a worker saw its block
// 1000 to 2200 cycles after the dispatch began.
struct alignas(cacheLine) Lane {
    std::atomic<uint64_t> claim{0};
    // Jobs dealt to this lane so far: a job whose block the others took
    // before the lane's worker looked may leave the claim word as it was.
    std::atomic<uint64_t> jobs{0};
    void (*call)(void*, int64_t, int64_t) = nullptr;
    void* context = nullptr;
    int64_t total = 0;
    int64_t grain = 0;
    // The lanes the job's pieces were dealt to: the calling thread's and
    // those of the first workers, no more lanes than pieces. A worker may
    // read the count of a later job; the lanes beyond a job's count hold
    // blocks claimed to the end by then, so a worker looking there finds
    // nothing.
    std::atomic<int32_t> activeLanes{0};
};
// Counted from the team's start, never reset: the calling thread knows how
// many a job adds (expected below), and a store at every dispatch would
// fetch back the line that a worker last wrote.
struct alignas(cacheLine) Finished {
    std::atomic<int64_t> count{0};
};
// A worker's sleep: the flag on the worker's own line, the condition
// variable it waits on.
struct alignas(cacheLine) Sleep {
    std::atomic<bool> asleep{false};
    std::mutex lock;
    std::condition_variable wake;
};

}  // namespace

struct TeamWorkers {
    explicit TeamWorkers(int32_t threadCount) : threadCount(threadCount) {}

    int32_t threadCount;    // threads in threads[]
    int32_t started = 0;    // threads running
    std::thread* threads = nullptr;
    Lane* lanes = nullptr;  // threadCount + 1
    Finished* finished = nullptr;  // threadCount + 1, beside lanes
    // Each lane's count at the end of the current job, the calling
    // thread's alone.
    int64_t* expected = nullptr;
    Sleep* sleeps = nullptr;  // lane t + 1's for worker t
    alignas(cacheLine) std::atomic<bool> quit{false};
};

namespace {

bool hasPieces(uint64_t word) { return (word & 0xFFFFFFFFu) < (word >> pieceShift); }

// Claims and runs the pieces left in lane from's block.
void runBlock(TeamWorkers& w, int32_t from) {
    Lane& lane = w.lanes[from];
    std::atomic<uint64_t>& claim = lane.claim;
    for (;;) {
        // A look first: a thread writes a claim word only when a piece is
        // left, so it keeps the line from the others' claims, and each
        // fails on a block at most once per job.
        if (!hasPieces(claim.load(std::memory_order_relaxed))) return;
        const uint64_t word = claim.fetch_add(1, std::memory_order_acq_rel);
        const uint64_t piece = word & 0xFFFFFFFFu;
        if (piece >= (word >> pieceShift)) return;
        const int64_t begin = static_cast<int64_t>(piece) * lane.grain;
        const int64_t end = begin + lane.grain < lane.total ? begin + lane.grain : lane.total;
        lane.call(lane.context, begin, end);
        w.finished[from].count.fetch_add(1, std::memory_order_acq_rel);
    }
}

// Claims and runs pieces of the current job, its own lane's first, then
// the next lanes' in turn, until none is left. A worker whose lane the job
// does not use takes no part.
void runPieces(TeamWorkers& w, int32_t lane) {
    const int32_t lanes = w.lanes[lane].activeLanes.load(std::memory_order_relaxed);
    if (lane >= lanes) return;
    for (int32_t k = 0; k < lanes; ++k) runBlock(w, (lane + k) % lanes);
}

// Whether worker lane has nothing to do.
bool idle(const TeamWorkers& w, int32_t lane) {
    return !hasPieces(w.lanes[lane].claim.load(std::memory_order_seq_cst)) && !w.quit.load(std::memory_order_seq_cst);
}

// A worker may start after the job it was started for, and after the end
// too: quit is looked at before every wait.
void workerLoop(TeamWorkers* w, int32_t lane) noexcept {
    Sleep& sleep = w->sleeps[lane];
    for (;;) {
        runPieces(*w, lane);
        // Spin for the next job, then sleep until one comes. Every job of
        // this lane, even one whose pieces the others took before this
        // worker looked, starts the spin time again, or a worker that was
        // always too late would fall asleep with jobs still coming.
        const std::atomic<uint64_t>& jobs = w->lanes[lane].jobs;
        uint64_t seen = jobs.load(std::memory_order_relaxed);
        auto until = std::chrono::steady_clock::now() + spinTime;
        for (int spins = 1; idle(*w, lane); ++spins) {
            relax();
            if (spins % 64 != 0) continue;
            const uint64_t dealt = jobs.load(std::memory_order_relaxed);
            const auto now = std::chrono::steady_clock::now();
            if (dealt != seen) {
                seen = dealt;
                until = now + spinTime;
            } else if (now > until) {
                break;
            }
        }
        if (idle(*w, lane)) {
            // Marked asleep before the last look: a dispatch either sees
            // the mark and wakes it, or came first and is seen here. Woken
            // (or not, spuriously) the worker spins again: the job that
            // woke it has mostly gone to the others by the time it looks,
            // and waiting again at once, it was woken 13 times per sleep
            // with C = 10, each time too late.
            std::unique_lock<std::mutex> lock(sleep.lock);
            sleep.asleep.store(true, std::memory_order_seq_cst);
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if (idle(*w, lane)) sleep.wake.wait(lock);
            sleep.asleep.store(false, std::memory_order_seq_cst);
        }
        if (w->quit.load(std::memory_order_seq_cst)) return;
    }
}

// Wakes the worker of lane if it sleeps. The dispatch that finds the mark
// takes it down: a worker woken takes microseconds to run again, and with
// the mark left up every dispatch in between locked and notified once more
// (with C = 10, 30 000 notifies for 1400 sleeps, 8% of the calling
// thread's time). A look first, so that a dispatch to a worker awake
// leaves the line shared.
void wakeLane(TeamWorkers& w, int32_t lane) {
    Sleep& sleep = w.sleeps[lane];
    if (!sleep.asleep.load(std::memory_order_seq_cst)) return;
    if (!sleep.asleep.exchange(false, std::memory_order_seq_cst)) return;
    { const std::lock_guard<std::mutex> lock(sleep.lock); }
    sleep.wake.notify_one();
}

void freeWorkers(TeamWorkers* w) {
    if (w == nullptr) return;
    delete[] w->threads;
    delete[] w->lanes;
    delete[] w->finished;
    delete[] w->sleeps;
    delete[] w->expected;
    delete w;
}

}  // namespace

ThreadTeam::ThreadTeam(int32_t threadCount, int64_t pieceWork)
    : size_(threadCount < 1 ? 1 : threadCount), pieceWork_(pieceWork < 1 ? 1 : pieceWork) {}

ThreadTeam::~ThreadTeam() {
    if (workers_ == nullptr) return;
    workers_->quit.store(true, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    for (int32_t t = 0; t < workers_->started; ++t) wakeLane(*workers_, t + 1);
    for (int32_t t = 0; t < workers_->started; ++t) workers_->threads[t].join();
    freeWorkers(workers_);
}

bool ThreadTeam::startWorkers(int32_t wanted) {
    if (workers_ == nullptr) {
        if (startFailed_) return false;
        workers_ = new (std::nothrow) TeamWorkers(size_ - 1);
        if (workers_ != nullptr) {
            workers_->threads = new (std::nothrow) std::thread[size_ - 1];
            workers_->lanes = new (std::nothrow) Lane[size_];
            workers_->finished = new (std::nothrow) Finished[size_];
            workers_->sleeps = new (std::nothrow) Sleep[size_];
            workers_->expected = new (std::nothrow) int64_t[size_]();
        }
        if (workers_ == nullptr || workers_->threads == nullptr || workers_->lanes == nullptr ||
            workers_->finished == nullptr || workers_->sleeps == nullptr || workers_->expected == nullptr) {
            freeWorkers(workers_);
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
    if (workers_ == nullptr) return false;
    for (int32_t t = 0; t < workers_->started; ++t) {
        if (!workers_->sleeps[t + 1].asleep.load(std::memory_order_relaxed)) return true;
    }
    return false;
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
    // The pieces dealt in order to the lanes of the threads running, at
    // most one lane per piece.
    const auto total = static_cast<uint64_t>(pieces);
    const uint64_t running = static_cast<uint64_t>(w.started) + 1;
    const int32_t lanes = static_cast<int32_t>(running < total ? running : total);
    for (int32_t lane = 0; lane < lanes; ++lane) {
        const uint64_t first = lane * total / lanes, end = (lane + 1) * total / lanes;
        w.expected[lane] += static_cast<int64_t>(end - first);
        Lane& block = w.lanes[lane];
        block.call = call;
        block.context = context;
        block.total = count;
        block.grain = grain;
        block.activeLanes.store(lanes, std::memory_order_relaxed);
        block.jobs.store(block.jobs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        block.claim.store(claimWord(first, end), std::memory_order_release);
    }
    // A sleeping worker of the job is woken; with wake false its block is
    // left to the threads awake, and there is no fence: the one that makes
    // sure no sleeper is missed holds the calling thread until every claim
    // word has reached the workers, long enough for them to take its own
    // block too.
    if (wake) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        for (int32_t lane = 1; lane < lanes; ++lane) wakeLane(w, lane);
    }
    runPieces(w, 0);
    // Every piece is claimed now; those still running, the calling
    // thread's lane's too, are under way on workers, and each takes
    // microseconds.
    for (int32_t lane = 0; lane < lanes; ++lane) {
        while (w.finished[lane].count.load(std::memory_order_acquire) < w.expected[lane]) relax();
    }
}

}  // namespace quorvel
