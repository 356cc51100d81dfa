#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrel_lib {

// A fixed set of threads for the asynchronous commands. Tasks start in the order they were submitted;
// a task may block its thread (a file dialog waits for the user).
class TaskPool {
public:
    explicit TaskPool(std::size_t threads);
    // Finishes every submitted task, then joins the threads.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void submit(std::function<void()> task);
    // Returns once no task is queued or running.
    void wait_idle();
    bool idle();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable settled_;
    std::deque<std::function<void()>> queue_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace ombrel_lib
