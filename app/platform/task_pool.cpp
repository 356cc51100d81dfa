/*
 * Runs submitted functions on a fixed set of threads that share one queue. The queue, the count of
 * running tasks and the stop flag are touched only under mutex_. wake_ tells the threads of new
 * work or of the end; settled_ tells wait_idle() that a task has ended.
 */
#include "app/platform/task_pool.hpp"

namespace ombrel_lib {

TaskPool::TaskPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void TaskPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void TaskPool::wait_idle() {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

bool TaskPool::idle() {
    std::lock_guard lock(mutex_);
    return queue_.empty() && running_ == 0;
}

void TaskPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // An empty queue here means stopping_ is set; testing the queue instead of the flag
            // lets tasks still queued run before the thread ends.
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
            ++running_;
        }
        task();
        {
            std::lock_guard lock(mutex_);
            --running_;
        }
        settled_.notify_all();
    }
}

}  // namespace ombrel_lib
