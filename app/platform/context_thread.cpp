/*
 * Runs a piece of work on a thread with a chosen stack size while the caller waits, so it behaves
 * like a plain call. `run_on_thread` passes a record on its own stack to `run_work`, which leaves
 * any exception there; after the join the caller throws it again. Thread failures come back as
 * results instead.
 */
#include "app/platform/context_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>

namespace ombrel_lib {
namespace {

// Holds borrowed pointers only, which works because the caller stays in `pthread_join` until the
// work is done.
struct ThreadWork {
    const char* name;
    const std::function<void()>* work;
    std::exception_ptr failure;
};

void* run_work(void* data) {
    auto& thread = *static_cast<ThreadWork*>(data);
    // Linux takes at most 15 characters here; a longer name is refused and the thread simply keeps
    // its old one.
    pthread_setname_np(pthread_self(), thread.name);
    try {
        (*thread.work)();
    } catch (...) {
        // An exception that left the thread's start function would end the program.
        thread.failure = std::current_exception();
    }
    return nullptr;
}

std::string system_reason(int code) {
    return std::strerror(code);
}

}  // namespace

tavix_core::Result<void> run_on_thread(const char* name, std::size_t stack_bytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    if (const int code = pthread_attr_init(&attributes); code != 0) {
        return tavix_core::system_error(code, "unable to create thread with 8MiB stack: " + system_reason(code));
    }
    ThreadWork thread{name, &work, nullptr};
    pthread_t id{};
    int code = pthread_attr_setstacksize(&attributes, stack_bytes);
    if (code == 0) code = pthread_create(&id, &attributes, run_work, &thread);
    // Done before `code` is examined, so that success and failure both release the attributes; a
    // running thread no longer needs them.
    pthread_attr_destroy(&attributes);
    if (code != 0)
        return tavix_core::system_error(code, "unable to create thread with 8MiB stack: " + system_reason(code));
    if (const int join = pthread_join(id, nullptr); join != 0) {
        return tavix_core::system_error(join, "failed to join the context thread: " + system_reason(join));
    }
    // Read only after the join, which guarantees that the thread's write is finished and visible.
    if (thread.failure) std::rethrow_exception(thread.failure);
    return tavix_core::ok();
}

}  // namespace ombrel_lib
