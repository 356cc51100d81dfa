#pragma once
#include <curl/curl.h>

#include "tavix_core/result.hpp"

namespace ombrel_lib::network {

// The network library, opened on first use rather than linked: it and the libraries it brings (TLS,
// LDAP, SSH and the rest) would otherwise be loaded and bound at every start, before the window, for
// an update check that runs only once the page is up.
struct Library {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL* handle);
    CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
    CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
    CURLcode (*easy_perform)(CURL* handle);
    const char* (*easy_strerror)(CURLcode code);
};

// Opens the library and initialises it, once; otherwise the text that names what failed.
tavix_core::Result<const Library*> library();

}  // namespace ombrel_lib::network
