#pragma once
#include <atomic>
#include <mutex>
#include <optional>

namespace tavix_data {

// A table built by the first caller that asks for it. Callers arriving during the build wait for it;
// a build that throws leaves the table unbuilt and the next caller builds again. Once built, the
// table never changes and reading it takes no lock.
template <typename Table>
class BuiltOnce {
public:
    template <typename Build>
    const Table& get(Build&& build) {
        if (const Table* built = built_.load(std::memory_order_acquire)) return *built;
        const std::lock_guard lock(mutex_);
        if (!table_) {
            table_.emplace(build());
            built_.store(&*table_, std::memory_order_release);
        }
        return *table_;
    }

private:
    std::atomic<const Table*> built_{nullptr};
    std::mutex mutex_;
    std::optional<Table> table_;
};

}  // namespace tavix_data
