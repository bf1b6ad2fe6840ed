#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include "bvmesh/Cpus.h"

namespace bvrepair {

// Runs for a pass over `items` faces, edges or vertices: one below this
// many items per run, where starting a thread costs more than it saves.
constexpr std::size_t kItemsPerWorker = 25000;
constexpr std::size_t kMaxWorkers = 4;

// The most runs a pass over `items` is cut into.
inline std::size_t workersFor(std::size_t items)
{
    const std::size_t cores = bvmesh::usableCpus();
    return std::max<std::size_t>(1, std::min({kMaxWorkers, cores, items / kItemsPerWorker}));
}

// The threads the repair starts share one budget: with the thread that
// called it, the repair never keeps more than kMaxWorkers threads busy (nor
// more than the processors it may use), however its passes and the checks
// it runs side by side nest. A pass that finds fewer threads spare is cut
// into fewer runs.
inline std::atomic<int>& spareThreads()
{
    static std::atomic<int> spare{
        static_cast<int>(std::min<std::size_t>(kMaxWorkers, bvmesh::usableCpus())) - 1};
    return spare;
}

inline bool takeSpareThread()
{
    std::atomic<int>& spare = spareThreads();
    int left = spare.load();
    while (left > 0 && !spare.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}

inline void returnSpareThread() { spareThreads().fetch_add(1); }

// Joins the helpers of a pass, giving their threads back, then throws what
// the pass's runs threw, the lowest run's first.
inline void endPass(std::vector<std::thread>& helpers, const std::vector<std::exception_ptr>& failures)
{
    for (std::thread& t : helpers) {
        t.join();
        returnSpareThread();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

// Calls body(run, first, last) for consecutive runs of [0, items), run
// numbering them in order from 0; there are at most workersFor(items) runs,
// all but the first on spare threads. What a run threw is thrown here once
// all have ended, the lowest run's first.
template <typename Body>
void forEachRun(std::size_t items, Body body)
{
    const std::size_t wanted = workersFor(items);
    std::size_t helpers = 0;
    while (helpers + 1 < wanted && takeSpareThread()) {
        ++helpers;
    }
    const std::size_t runs = helpers + 1;
    const std::size_t chunk = (items + runs - 1) / runs;
    std::vector<std::exception_ptr> failures(runs);
    auto run = [&](std::size_t i) {
        try {
            const std::size_t first = std::min(items, i * chunk);
            body(i, first, std::min(items, first + chunk));
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    std::vector<std::size_t> here{0};
    for (std::size_t i = 1; i < runs; ++i) {
        try {
            threads.emplace_back(run, i);
        } catch (const std::system_error&) {
            returnSpareThread();
            here.push_back(i);
        }
    }
    for (std::size_t i : here) {
        run(i);
    }
    endPass(threads, failures);
}

// Calls body(first, last) for consecutive runs of [0, items). For loops
// whose steps touch only their own element's data: the result is the one a
// single pass gives.
template <typename Body>
void forEachRange(std::size_t items, Body body)
{
    forEachRun(items, [&](std::size_t, std::size_t first, std::size_t last) { body(first, last); });
}

// Starts work on a spare thread; when there is none, returns no future and
// leaves the work undone. finishBeside waits for it and passes on what it
// threw.
template <typename Work>
std::future<void> startBeside(Work work)
{
    if (takeSpareThread()) {
        try {
            return std::async(std::launch::async, [work] {
                struct Release {
                    ~Release() { returnSpareThread(); }
                } release;
                work();
            });
        } catch (const std::system_error&) {
            returnSpareThread();
        }
    }
    return {};
}

// Starts work on a spare thread; when there is none, runs it at once and
// returns no future.
template <typename Work>
std::future<void> runBeside(Work work)
{
    std::future<void> started = startBeside(work);
    if (!started.valid()) {
        work();
    }
    return started;
}

inline void finishBeside(std::future<void>& running)
{
    if (running.valid()) {
        running.get();
    }
}

// Calls body(first, last) for the chunks of [0, items), `chunk` items each
// (the last one fewer), taken in turn by this thread and by helpers on
// spare threads. A helper is started whenever a thread falls spare while
// more than one chunk is left, so that a pass under way takes up a thread
// lent to it (finishLending). For loops whose steps touch only their own
// element's data: the result is the one a single pass gives. What a chunk
// threw is thrown here once all have ended, the lowest chunk's first.
template <typename Body>
void forEachChunk(std::size_t items, std::size_t chunk, Body body)
{
    chunk = std::max<std::size_t>(1, chunk);
    const std::size_t chunks = (items + chunk - 1) / chunk;
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> failures(chunks);
    const auto one = [&](std::size_t i) {
        try {
            body(i * chunk, std::min(items, (i + 1) * chunk));
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    const auto help = [&] {
        for (std::size_t i = next++; i < chunks; i = next++) {
            one(i);
        }
    };
    // No more threads than the processors the process may use, as in
    // workersFor.
    const std::size_t most = std::max<std::size_t>(1, std::min(kMaxWorkers, static_cast<std::size_t>(bvmesh::usableCpus())));
    std::vector<std::thread> helpers;
    for (std::size_t i = next++; i < chunks; i = next++) {
        while (helpers.size() + 1 < most && next.load() + 1 < chunks && takeSpareThread()) {
            try {
                helpers.emplace_back(help);
            } catch (const std::system_error&) {
                returnSpareThread();
                break;
            }
        }
        one(i);
    }
    endPass(helpers, failures);
}

// Waits for work started beside, this thread's place among the repair's
// threads lent meanwhile to the passes of that work that take their chunks
// in turn (forEachChunk). The place is taken back once the work has ended,
// even while a pass started elsewhere still holds it: the budget is then
// one thread over until that pass ends, instead of this thread waiting.
inline void finishLending(std::future<void>& running)
{
    if (!running.valid()) {
        return;
    }
    returnSpareThread();
    running.wait();
    spareThreads().fetch_sub(1);
    running.get();
}

// Waits, as it goes out of scope, for work started beside (startBeside,
// runBeside): a failure on this thread leaves only once that work, which
// writes records this thread owns, has ended. finishBeside still passes on
// what the work threw.
struct AwaitBeside {
    std::future<void>& running;
    AwaitBeside(const AwaitBeside&) = delete;
    AwaitBeside& operator=(const AwaitBeside&) = delete;
    ~AwaitBeside()
    {
        if (running.valid()) {
            running.wait();
        }
    }
};

}  // namespace bvrepair
