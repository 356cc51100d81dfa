#pragma once
#include <atomic>
#include <mutex>
#include <optional>

namespace tavix_data {

// A table built by its first caller and shared read-only for the life of the program. Callers that
// arrive during the build wait for it; a build that throws leaves the table unbuilt, and the next
// caller builds again. Once built, reading takes no lock. Constant-initialised: a static one costs
// nothing at start-up.
//
// A mutex rather than std::call_once: libstdc++'s call_once can hang later callers when the first
// build throws, and a failed build must be retried.
template <class T>
class BuiltOnce {
public:
    constexpr BuiltOnce() = default;
    BuiltOnce(const BuiltOnce&) = delete;
    BuiltOnce& operator=(const BuiltOnce&) = delete;

    template <class Build>
    const T& get(Build&& build) {
        if (const T* built = built_.load(std::memory_order_acquire)) return *built;
        const std::lock_guard lock(mutex_);
        if (const T* built = built_.load(std::memory_order_relaxed)) return *built;
        value_.emplace(build());
        built_.store(&*value_, std::memory_order_release);
        return *value_;
    }

private:
    std::mutex mutex_;
    std::optional<T> value_;
    std::atomic<const T*> built_{nullptr};
};

}  // namespace tavix_data
