#include "app/platform/network_library.hpp"

#include <dlfcn.h>

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace ombrel_lib::network {
namespace {

// The name the library is installed under; its interface has not changed within it since 2006.
constexpr const char* library_file = "libcurl.so.4";

template <typename Function>
void bind(void* handle, const char* name, Function& function) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) throw std::runtime_error(std::string("the network library lacks ") + name);
    function = reinterpret_cast<Function>(symbol);
}

Library open_library() {
    void* handle = dlopen(library_file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        throw std::runtime_error(std::string("the network library could not be loaded: ") +
                                 (reason != nullptr ? reason : library_file));
    }
    // Kept open for the life of the program: its handles may outlive any one caller.
    Library functions{};
    bind(handle, "curl_global_init", functions.global_init);
    bind(handle, "curl_easy_init", functions.easy_init);
    bind(handle, "curl_easy_cleanup", functions.easy_cleanup);
    bind(handle, "curl_easy_setopt", functions.easy_setopt);
    bind(handle, "curl_easy_getinfo", functions.easy_getinfo);
    bind(handle, "curl_easy_perform", functions.easy_perform);
    bind(handle, "curl_easy_strerror", functions.easy_strerror);
    if (functions.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        throw std::runtime_error("the network library could not start");
    }
    return functions;
}

}  // namespace

const Library& library() {
    // A failed opening is tried again by the next caller.
    static std::mutex guard;
    static std::optional<Library> opened;
    const std::lock_guard lock(guard);
    if (!opened) opened = open_library();
    return *opened;
}

}  // namespace ombrel_lib::network
