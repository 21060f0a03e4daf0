// The thread team: every index once, in pieces that do not depend on the
// team's size; values the same for every thread count; workers started only
// for work worth splitting and gone when the team is; QUORVEL_THREADS read
// as documented.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "thread_count.h"
#include "thread_team.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace quorvel::testing {
namespace {

// The threads of this process, from the kernel's list.
int threadsOfProcess() {
#if defined(__linux__)
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
#else
    return -1;
#endif
}

// The threads of the process once the joined ones have left it: a thread
// that join has waited for may still be listed for a moment (the system
// wakes the joiner before it takes the thread off the list), so the count
// is read again for up to a second while it exceeds expected.
int threadsAfterJoins(int expected) {
    int count = threadsOfProcess();
    for (int k = 0; k < 1000 && count > expected; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = threadsOfProcess();
    }
    return count;
}

// forEachBlock runs the pieces of the grain wherever forEachRange would
// run the job whole: on a team of one and without a team in ascending
// order on the calling thread, on a team of several each index once, in
// the same pieces, whether the workers help or not.
TEST(ThreadTeam, BlocksAreThePiecesOfTheGrainOnEveryTeam) {
    const struct {
        int64_t count, grain;
        int32_t threads;  // 0: no team
        bool wake;
    } cases[] = {{1, 1, 1, true},   {100, 7, 1, true},  {12345, 16, 1, true}, {100, 7, 0, true},
                 {64, 64, 1, true}, {1000, 3, 4, true}, {1000, 10, 4, false}, {101, 100, 3, true}};
    for (const auto& c : cases) {
        ThreadTeam team(c.threads < 1 ? 1 : c.threads);
        std::mutex lock;
        std::vector<std::pair<int64_t, int64_t>> pieces;
        std::vector<int> visits(static_cast<std::size_t>(c.count), 0);
        forEachBlock(
            c.threads == 0 ? nullptr : &team, c.count, c.grain,
            [&](int64_t from, int64_t to) {
                const std::lock_guard<std::mutex> guard(lock);
                pieces.push_back({from, to});
                for (int64_t i = from; i < to; ++i) ++visits[static_cast<std::size_t>(i)];
            },
            c.wake);
        const std::string label = std::to_string(c.count) + " by " + std::to_string(c.grain) + ", " +
                                  std::to_string(c.threads) + " threads";
        for (int64_t i = 0; i < c.count; ++i) ASSERT_EQ(visits[static_cast<std::size_t>(i)], 1) << label;
        std::vector<std::pair<int64_t, int64_t>> expected;
        for (int64_t from = 0; from < c.count; from += c.grain) {
            expected.push_back({from, from + c.grain < c.count ? from + c.grain : c.count});
        }
        if (c.threads > 1) std::sort(pieces.begin(), pieces.end());  // in order only on the calling thread alone
        EXPECT_EQ(pieces, expected) << label;
    }
}

TEST(ThreadTeam, EveryIndexOnceInPiecesOfTheGrain) {
    const struct {
        int64_t count, grain;
        int32_t threads;
    } cases[] = {{1, 1, 4}, {7, 1, 3}, {100, 7, 2}, {100, 100, 4}, {101, 100, 4},
                 {1000, 3, 5}, {4096, 64, 15}, {5, 64, 4}, {12345, 10, 1}};
    for (const auto& c : cases) {
        ThreadTeam team(c.threads);
        std::vector<std::atomic<int>> visits(static_cast<std::size_t>(c.count));
        std::mutex lock;
        std::set<std::pair<int64_t, int64_t>> pieces;
        forEachRange(&team, c.count, c.grain, [&](int64_t from, int64_t to) {
            for (int64_t i = from; i < to; ++i) visits[static_cast<std::size_t>(i)].fetch_add(1);
            const std::lock_guard<std::mutex> guard(lock);
            pieces.insert({from, to});
        });
        for (int64_t i = 0; i < c.count; ++i) {
            ASSERT_EQ(visits[static_cast<std::size_t>(i)].load(), 1)
                << "index " << i << " of " << c.count << ", grain " << c.grain << ", " << c.threads << " threads";
        }
        // One piece runs whole; otherwise [k grain, (k + 1) grain), the last one cut at count.
        std::set<std::pair<int64_t, int64_t>> expected;
        if (c.count <= c.grain || c.threads == 1) {
            expected.insert({0, c.count});
        } else {
            for (int64_t from = 0; from < c.count; from += c.grain) {
                expected.insert({from, from + c.grain < c.count ? from + c.grain : c.count});
            }
        }
        EXPECT_EQ(pieces, expected) << c.count << " by " << c.grain << ", " << c.threads << " threads";
    }
}

// A value per index whose bits depend on every operation's order.
double valueAt(int64_t i) {
    double sum = 0.0;
    for (int64_t k = 1; k <= 50; ++k) sum = sum + std::exp(-static_cast<double>(i % 97) / static_cast<double>(k));
    return sum / 3.0;
}

TEST(ThreadTeam, ValuesAreTheSameForEveryThreadCount) {
    const int64_t count = 3000;
    std::vector<double> alone(count);
    for (int64_t i = 0; i < count; ++i) alone[static_cast<std::size_t>(i)] = valueAt(i);
    for (int32_t threads : {1, 2, 3, 8}) {
        ThreadTeam team(threads);
        std::vector<double> values(count, -1.0);
        // Many passes in a row, some after a pause longer than the workers
        // spin, so that sleeping workers are woken too.
        for (int pass = 0; pass < 100; ++pass) {
            if (pass % 25 == 24) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            forEachRange(&team, count, 97 + pass, [&](int64_t from, int64_t to) {
                for (int64_t i = from; i < to; ++i) values[static_cast<std::size_t>(i)] = valueAt(i);
            });
            ASSERT_EQ(0, std::memcmp(values.data(), alone.data(), sizeof(double) * count))
                << threads << " threads, pass " << pass;
        }
    }
}

TEST(ThreadTeam, WorkersStartAsJobsNeedThemAndEndWithTheTeam) {
    {
        // A sanitizer's runtime starts a thread of its own with the first
        // one; let it, so that only the team's threads are counted below.
        ThreadTeam warmUp(2);
        forEachRange(&warmUp, 2, 1, [](int64_t, int64_t) {});
    }
    const int before = threadsOfProcess();
    if (before < 0) GTEST_SKIP() << "no /proc/self/task here";
    const std::thread::id caller = std::this_thread::get_id();
    {
        ThreadTeam team(4);
        std::set<std::thread::id> ran;
        std::mutex lock;
        auto record = [&](int64_t, int64_t) {
            const std::lock_guard<std::mutex> guard(lock);
            ran.insert(std::this_thread::get_id());
        };
        forEachRange(&team, 64, 64, record);  // one piece: the calling thread, no worker
        forEachRange(nullptr, 1000, 1, record);  // no team: the calling thread
        EXPECT_EQ(ran, std::set<std::thread::id>{caller});
        EXPECT_EQ(threadsOfProcess(), before);
        forEachRange(&team, 2, 1, record);  // two pieces: one worker besides the caller
        EXPECT_EQ(threadsOfProcess(), before + 1);
        forEachRange(&team, 1000, 1, record);
        EXPECT_LE(ran.size(), 4u);
        EXPECT_EQ(threadsOfProcess(), before + 3);
    }
    EXPECT_EQ(threadsAfterJoins(before), before);
    ThreadTeam single(1);
    std::set<std::thread::id> ran;
    forEachRange(&single, 1000, 1, [&](int64_t, int64_t) { ran.insert(std::this_thread::get_id()); });
    EXPECT_EQ(ran, std::set<std::thread::id>{caller});
    EXPECT_EQ(threadsOfProcess(), before);
}

// A job too small to pay for a wake-up (wake false) starts no worker and
// wakes none: with none awake the calling thread runs it whole; with some
// spinning it is split over them; either way each index runs once.
TEST(ThreadTeam, AJobNotWorthAWakeUpUsesOnlyTheWorkersAwake) {
    {
        ThreadTeam warmUp(2);
        forEachRange(&warmUp, 2, 1, [](int64_t, int64_t) {});
    }
    const int before = threadsOfProcess();
    const std::thread::id caller = std::this_thread::get_id();
    const int64_t count = 1000, grain = 10;
    ThreadTeam team(4);
    std::mutex lock;
    std::set<std::thread::id> ran;
    std::set<std::pair<int64_t, int64_t>> pieces;
    std::vector<int> visits(count, 0);
    auto record = [&](int64_t from, int64_t to) {
        const std::lock_guard<std::mutex> guard(lock);
        ran.insert(std::this_thread::get_id());
        pieces.insert({from, to});
        for (int64_t i = from; i < to; ++i) ++visits[static_cast<std::size_t>(i)];
    };
    forEachRange(&team, count, grain, record, false);
    EXPECT_EQ(ran, std::set<std::thread::id>{caller});
    EXPECT_EQ(pieces, (std::set<std::pair<int64_t, int64_t>>{{0, count}}));
    if (before >= 0) {
        EXPECT_EQ(threadsOfProcess(), before);
    }
    forEachRange(&team, count, grain, record);  // worth it: the workers start
    const int started = threadsOfProcess();
    for (int pass = 0; pass < 200; ++pass) {
        // Now and then a pause longer than the workers spin, so that some
        // of these jobs find them asleep.
        if (pass % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::fill(visits.begin(), visits.end(), 0);
        pieces.clear();
        forEachRange(&team, count, grain, record, false);
        for (int64_t i = 0; i < count; ++i) ASSERT_EQ(visits[static_cast<std::size_t>(i)], 1) << "pass " << pass;
        const bool whole = pieces == std::set<std::pair<int64_t, int64_t>>{{0, count}};
        EXPECT_TRUE(whole || pieces.size() == static_cast<std::size_t>(count / grain)) << "pass " << pass;
    }
    if (before >= 0) {
        EXPECT_EQ(threadsOfProcess(), started);
    }
}

// A worker that fell asleep takes part again once woken, even when the
// job that woke it was over before it looked: each job here has one piece
// per thread, and each piece waits (up to a timeout) until every thread
// of the team is in one, which only happens when all three run it.
TEST(ThreadTeam, WorkersWokenFromSleepTakePartInTheJobsThatFollow) {
    constexpr int threads = 3;
    ThreadTeam team(threads);
    for (int round = 0; round < 8; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // longer than the workers spin
        forEachRange(&team, threads, 1, [](int64_t, int64_t) {});  // over before a woken worker looks
        // Time for the woken workers to find it gone, within their spin.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        std::atomic<int> entered{0};
        std::atomic<int> together{0};
        forEachRange(&team, threads, 1, [&](int64_t, int64_t) {
            entered.fetch_add(1);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (entered.load() < threads && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            if (entered.load() == threads) together.fetch_add(1);
        });
        EXPECT_EQ(together.load(), threads) << "round " << round;
    }
}

// A job returns only when every piece has finished, those that a worker
// took from the calling thread's own block too: here the calling thread
// is held up in its first piece while a worker, done with its own block,
// takes the second, which takes longer still.
TEST(ThreadTeam, AJobEndsOnlyWhenItsPiecesTakenFromTheCallerHaveFinished) {
    ThreadTeam team(4);
    for (int pass = 0; pass < 5; ++pass) {
        std::vector<std::atomic<int>> finished(8);
        forEachRange(&team, 8, 1, [&](int64_t from, int64_t to) {
            for (int64_t k = from; k < to; ++k) {
                if (k == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (k == 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                finished[static_cast<std::size_t>(k)].store(1);
            }
        });
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(finished[static_cast<std::size_t>(k)].load(), 1) << "pass " << pass << ", piece " << k;
        }
    }
}

TEST(ThreadCount, ParsesQuorvelThreadsAsDocumented) {
    const struct {
        const char* text;
        int32_t count;
    } cases[] = {{"1", 1},        {"4", 4},   {"15", 15}, {"007", 7},  {"1024", 1024}, {"1025", 0},
                 {"0", 0},        {"", 0},    {"-2", 0},  {"+2", 0},   {" 2", 0},      {"2 ", 0},
                 {"4x", 0},       {"two", 0}, {"2.0", 0}, {"1e3", 0},  {"99999999999999999999", 0}};
    for (const auto& c : cases) EXPECT_EQ(parseThreadCount(c.text), c.count) << '"' << c.text << '"';
    EXPECT_EQ(parseThreadCount(nullptr), 0);
}

TEST(ThreadCount, TheEnvironmentOverridesTheAffinity) {
    const char* saved = std::getenv("QUORVEL_THREADS");
    const std::string keep = saved != nullptr ? saved : "";
    setenv("QUORVEL_THREADS", "3", 1);
    EXPECT_EQ(defaultThreadCount(), 3);
    setenv("QUORVEL_THREADS", "many", 1);
    EXPECT_EQ(defaultThreadCount(), affinityThreadCount());
    unsetenv("QUORVEL_THREADS");
    EXPECT_EQ(defaultThreadCount(), affinityThreadCount());
    if (saved != nullptr) setenv("QUORVEL_THREADS", keep.c_str(), 1);
}

#if defined(__linux__)
TEST(ThreadCount, TheDefaultIsTheAffinityMask) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c) {
        if (CPU_ISSET(c, &all)) cpus.push_back(c);
    }
    // Confined to its first one or two CPUs, as `taskset -c 0,1` would.
    cpu_set_t few;
    CPU_ZERO(&few);
    for (int c : cpus) CPU_SET(c, &few);
    ASSERT_EQ(sched_setaffinity(0, sizeof few, &few), 0);
    const int32_t confined = affinityThreadCount();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(confined, static_cast<int32_t>(cpus.size()));
    EXPECT_EQ(affinityThreadCount(), CPU_COUNT(&all));
}
#endif

}  // namespace
}  // namespace quorvel::testing
