#pragma once
#include <span>
#include <string_view>

// The configuration compiled into the program: nothing of it is read from disk at run time.
namespace ombrel_lib {

struct WindowConfig {
    std::string_view label;
    // Path of the page inside the compiled-in assets.
    std::string_view page;
    std::string_view title;
    // Logical pixels.
    int width;
    int height;
    int min_width;
    int min_height;
};

struct UpdaterConfig {
    // HTTPS; its path is "/ombrel/latest.json".
    std::string_view endpoint;
    // Base64 of the two-line minisign public-key file; only updates signed by its secret key install.
    std::string_view public_key;
};

struct AppConfig {
    std::string_view product_name;
    std::string_view version;
    // Reverse-domain application id; it also names the application data folders.
    std::string_view identifier;
    std::string_view authors;
    std::string_view description;
    // The main window is built from the first entry by the setup step, never by the shell on its own.
    std::span<const WindowConfig> windows;
    // Sent with every markup response of the page scheme.
    std::string_view content_security_policy;
    // The scheme of links into the program, handled by the operating system's link registration.
    std::string_view link_scheme;
    // Where updates come from, and the key they must be signed with.
    UpdaterConfig updater;
};

const AppConfig& app_config();

}  // namespace ombrel_lib
