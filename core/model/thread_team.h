// A team of threads for one call: independent values side by side.
//
// The team lives on the stack of one training or prediction call. Its
// workers start when work is large enough to split (forEachRange below),
// as many as the largest job so far has pieces beyond the calling
// thread's, and are joined by the destructor, before the call
// returns: no thread outlives the call, so nothing of the team survives a
// fork and nothing keeps the host from exiting. Between two pieces of work
// the workers spin for a short while (dispatch then costs about a
// microsecond or a few) and then sleep on a condition variable.
//
// Only the calling thread may touch the host: the functions given to
// forEachRange must not call the MEX API, poll for interrupts or throw.
// When a worker cannot be started the team goes on with the ones it has,
// down to the calling thread alone; nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

namespace quorvel {

// The least work worth a piece of its own, in units of one feature of one
// kernel value (a subtraction, a multiplication and an addition in a vector
// lane, about 0.3 ns here): about 20 us. A dispatch to spinning workers
// costs 0.3 us with 2 threads and 1 to 2 us with 15 on an idle machine
// (measured), far more on a busy one, where a worker that has claimed a
// piece may lose its processor; pieces of 3 us made trainings with 15
// threads several times slower there, pieces of 20 us cost nothing against
// one thread. Work below it stays on the calling thread.
constexpr int64_t minimumPieceWork = 65536;
// One exp of the C library (about 7 ns) in the same units.
constexpr int64_t expWork = 24;


struct TeamWorkers;  // the threads and the dispatch state (thread_team.cpp)

class ThreadTeam {
public:
    // A team of threadCount threads counting the calling one; 1 or less
    // runs everything on the calling thread. No thread starts here.
    // pieceWork is the least work of a piece (grainFor); tests make it
    // small so that small problems are split too.
    explicit ThreadTeam(int32_t threadCount, int64_t pieceWork = minimumPieceWork);
    ~ThreadTeam();
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    int32_t size() const { return size_; }

    // Indices per piece for work of costPerIndex units each: enough for
    // pieceWork, at least 1.
    int64_t grainFor(int64_t costPerIndex) const {
        const int64_t cost = costPerIndex < 1 ? 1 : costPerIndex;
        return cost >= pieceWork_ ? 1 : (pieceWork_ + cost - 1) / cost;
    }

    // Runs call(context, from, to) over the pieces [k grain, (k + 1) grain)
    // of 0 .. count - 1 (the last one shorter), each piece once, on the
    // calling thread and the workers, and returns when every piece is done.
    // With one piece (count <= grain) or a team of one, the calling thread
    // runs call(context, 0, count) itself and nothing is dispatched. With
    // wake false the job is too small to pay for a worker's start or
    // wake-up: only workers still spinning help, and when none is (none
    // started, or all asleep) the calling thread runs call(context, 0,
    // count) itself.
    void run(int64_t count, int64_t grain, void (*call)(void*, int64_t, int64_t), void* context,
             bool wake = true);

private:
    // Starts workers until wanted run (at most size - 1); whether any runs.
    bool startWorkers(int32_t wanted);
    // Whether some started worker is not asleep.
    bool anyAwake() const;

    int32_t size_;
    int64_t pieceWork_;
    TeamWorkers* workers_ = nullptr;
    bool startFailed_ = false;
};

// fn(from, to) over the pieces of 0 .. count - 1 of grain indices each, as
// ThreadTeam::run (wake as there); a null team runs fn(0, count) on the
// calling thread. The pieces depend on count and grain alone, never on the
// team's size, so whatever fn computes per index comes out the same for
// every thread count. Requires: grain >= 1; fn writes nothing that another
// piece reads.
template <typename Fn>
void forEachRange(ThreadTeam* team, int64_t count, int64_t grain, Fn&& fn, bool wake = true) {
    if (count <= 0) return;
    if (team == nullptr || count <= grain || team->size() <= 1) {
        fn(int64_t{0}, count);
        return;
    }
    using Callable = std::remove_reference_t<Fn>;
    auto call = [](void* context, int64_t from, int64_t to) { (*static_cast<Callable*>(context))(from, to); };
    team->run(count, grain, call, const_cast<void*>(static_cast<const void*>(std::addressof(fn))), wake);
}

// fn(from, to) over the pieces of 0 .. count - 1 of grain indices each, as
// forEachRange, but where forEachRange would run fn(0, count) whole on the
// calling thread (a team of one, a null team, a job not worth waking
// workers for), the calling thread runs the same pieces one after another
// in ascending order. For jobs whose pieces are tiles sized to a cache: a
// piece's rows stay in cache across its inner loop on one thread as on
// several, where fn(0, count) would stream the whole range each time.
template <typename Fn>
void forEachBlock(ThreadTeam* team, int64_t count, int64_t grain, Fn&& fn, bool wake = true) {
    auto inOrder = [&](int64_t from, int64_t to) {
        for (int64_t a = from; a < to; a += grain) fn(a, a + grain < to ? a + grain : to);
    };
    if (team == nullptr || team->size() <= 1) {
        inOrder(0, count);
        return;
    }
    // On the team, a piece is run whole by whoever claims it; the job run
    // whole on the calling thread is cut into the same pieces.
    forEachRange(
        team, count, grain,
        [&](int64_t from, int64_t to) {
            if (to - from <= grain) {
                fn(from, to);
            } else {
                inOrder(from, to);
            }
        },
        wake);
}

}  // namespace quorvel
