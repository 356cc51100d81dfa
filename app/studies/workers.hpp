#pragma once
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// Running one function over a list of items on a few threads of their own, with the answers in item
// order: the sweep's points and the map's cells.
namespace ombrel_lib {

// Every worker's stack: one whole engine solve, with the study point around it, fits in it.
inline constexpr std::size_t WORKER_STACK_BYTES = std::size_t{2} * 1024 * 1024;

// The processors this process may run on (its CPU affinity, else the processors online); 1 when the
// system does not tell.
std::size_t online_processors();

// The processor count the study commands spread their points over: the environment variable
// OMBREL_STUDY_WORKERS when it holds a whole number from 1 up, else `online_processors()`. Read once.
std::size_t study_processors();

// How a worker thread is started: work(argument) running on a new thread, or nothing when the system
// refuses one. The argument outlives the thread.
using ThreadStart = std::function<std::optional<pthread_t>(void* (*work)(void*), void* argument)>;

// A POSIX thread with a WORKER_STACK_BYTES stack and no name.
std::optional<pthread_t> start_worker_thread(void* (*work)(void*), void* argument);

namespace detail {

// Runs body(0) .. body(count - 1), each on a thread of its own started from the calling thread, and waits
// for them in start order. A thread the system refuses is passed over: the items are taken from a shared
// counter, so the workers that did start do its share; when none starts, the calling thread runs body(0)
// itself. `body` must not throw.
void run_workers(std::size_t count, const std::function<void(std::size_t worker)>& body, const ThreadStart& start);

}  // namespace detail

// f(item) for every item, as a plain loop would give them, computed on w = min(max(n, 1), processors)
// workers that take the items one at a time from one atomic counter. An item for which f throws gets
// failed(item) in its place, so the answer always has one result per item. `processors` below 1 counts
// as 1. f and failed are called from several threads at once; what they capture is shared read-only.
template <typename T, typename F, typename Failed>
auto par_map(const std::vector<T>& items, const F& f, const Failed& failed, std::size_t processors,
             const ThreadStart& start = start_worker_thread) -> std::vector<std::invoke_result_t<const F&, const T&>> {
    using Result = std::invoke_result_t<const F&, const T&>;
    const std::size_t n = items.size();
    const std::size_t workers = std::min(std::max<std::size_t>(n, 1), std::max<std::size_t>(processors, 1));

    std::atomic<std::size_t> next{0};
    // Each worker keeps its own (index, result) list, reserved up front so the loop allocates nothing of
    // its own; the lists meet only after every worker has been joined.
    std::vector<std::vector<std::pair<std::size_t, Result>>> lists(workers);
    for (auto& list : lists) list.reserve(n);

    detail::run_workers(
        workers,
        [&](std::size_t worker) {
            auto& list = lists[worker];
            for (;;) {
                const std::size_t index = next.fetch_add(1, std::memory_order_seq_cst);
                if (index >= n) return;
                try {
                    list.emplace_back(index, f(items[index]));
                } catch (...) {
                    list.emplace_back(index, failed(items[index]));
                }
            }
        },
        start);

    std::vector<std::pair<std::size_t, Result>> combined;
    combined.reserve(n);
    for (auto& list : lists) {
        for (auto& entry : list) combined.push_back(std::move(entry));
    }
    std::stable_sort(combined.begin(), combined.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    std::vector<Result> results;
    results.reserve(n);
    for (auto& entry : combined) results.push_back(std::move(entry.second));
    return results;
}

}  // namespace ombrel_lib
