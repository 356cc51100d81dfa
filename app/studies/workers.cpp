#include "app/studies/workers.hpp"

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ombrel_lib {
namespace {

// What one started thread runs.
struct WorkerStart {
    const std::function<void(std::size_t)>* body;
    std::size_t worker;
};

void* run_worker(void* argument) {
    const auto* start = static_cast<const WorkerStart*>(argument);
    (*start->body)(start->worker);
    return nullptr;
}

// A whole number from 1 up, written in plain digits; nothing for anything else.
std::optional<std::size_t> processor_count(std::string_view text) {
    if (text.empty() || text.size() > 6) return std::nullopt;
    std::size_t count = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') return std::nullopt;
        count = count * 10 + static_cast<std::size_t>(digit - '0');
    }
    if (count == 0) return std::nullopt;
    return count;
}

}  // namespace

std::size_t online_processors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::size_t>(online) : 1;
}

std::size_t study_processors() {
    static const std::size_t processors = [] {
        const char* text = std::getenv("OMBREL_STUDY_WORKERS");
        if (text != nullptr) {
            if (const auto count = processor_count(text)) return *count;
        }
        return online_processors();
    }();
    return processors;
}

std::optional<pthread_t> start_worker_thread(void* (*work)(void*), void* argument) {
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return std::nullopt;
    std::optional<pthread_t> started;
    pthread_t thread;
    if (::pthread_attr_setstacksize(&attributes, WORKER_STACK_BYTES) == 0 &&
        ::pthread_create(&thread, &attributes, work, argument) == 0) {
        started = thread;
    }
    ::pthread_attr_destroy(&attributes);
    return started;
}

namespace detail {

void run_workers(std::size_t count, const std::function<void(std::size_t)>& body, const ThreadStart& start) {
    std::vector<WorkerStart> arguments(count);
    std::vector<pthread_t> started;
    started.reserve(count);
    for (std::size_t worker = 0; worker < count; ++worker) {
        arguments[worker] = {&body, worker};
        if (auto thread = start(run_worker, &arguments[worker])) started.push_back(*thread);
    }
    if (started.size() < count) {
        std::fprintf(stderr, "ombrel: %zu of %zu worker threads could not be started\n", count - started.size(), count);
    }
    // The items are shared out by the counter: with no worker running, this thread takes them all.
    if (started.empty()) body(0);
    // Joining a thread this call started cannot fail; the threads use this frame, so none is left behind.
    for (const pthread_t thread : started) ::pthread_join(thread, nullptr);
}

}  // namespace detail

}  // namespace ombrel_lib
