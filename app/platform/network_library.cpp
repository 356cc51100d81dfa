#include "app/platform/network_library.hpp"

#include <dlfcn.h>

#include <mutex>
#include <optional>
#include <string>

namespace ombrel_lib::network {
namespace {

// The name the library is installed under; its interface has not changed within it since 2006.
constexpr const char* library_file = "libcurl.so.4";

template <typename Function>
tavix_core::Result<void> bind(void* handle, const char* name, Function& function) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) return tavix_core::fail(std::string("the network library lacks ") + name);
    function = reinterpret_cast<Function>(symbol);
    return tavix_core::ok();
}

tavix_core::Result<Library> open_library() {
    void* handle = dlopen(library_file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        return tavix_core::fail(std::string("the network library could not be loaded: ") +
                                (reason != nullptr ? reason : library_file));
    }
    // Kept open for the life of the program: its handles may outlive any one caller.
    Library functions{};
    // The first symbol missing decides the text.
    tavix_core::Result<void> bound = tavix_core::ok();
    if (bound) bound = bind(handle, "curl_global_init", functions.global_init);
    if (bound) bound = bind(handle, "curl_easy_init", functions.easy_init);
    if (bound) bound = bind(handle, "curl_easy_cleanup", functions.easy_cleanup);
    if (bound) bound = bind(handle, "curl_easy_setopt", functions.easy_setopt);
    if (bound) bound = bind(handle, "curl_easy_getinfo", functions.easy_getinfo);
    if (bound) bound = bind(handle, "curl_easy_perform", functions.easy_perform);
    if (bound) bound = bind(handle, "curl_easy_strerror", functions.easy_strerror);
    if (!bound) return bound.error();
    if (functions.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        return tavix_core::fail("the network library could not start");
    }
    return functions;
}

}  // namespace

tavix_core::Result<const Library*> library() {
    // A failed opening is tried again by the next caller.
    static std::mutex guard;
    static std::optional<Library> opened;
    const std::lock_guard lock(guard);
    if (!opened) {
        auto made = open_library();
        if (!made) return made.error();
        opened = *made;
    }
    return &*opened;
}

}  // namespace ombrel_lib::network
