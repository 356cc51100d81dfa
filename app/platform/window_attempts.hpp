#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tavix_core/result.hpp"

namespace ombrel_lib {

inline constexpr int window_attempts = 7;
inline constexpr std::chrono::milliseconds wait_after_failed_window{600};
// From this attempt on, each attempt gives the web view a fresh data folder "webview-1", "webview-2", ...
// under the local application data folder, in case the default one is what breaks it.
inline constexpr int first_separate_data_attempt = 5;

struct WindowAttempt {
    int number;
    // The web view's data folder; the default one when absent.
    std::optional<std::filesystem::path> data_folder;
};

// Creates the main window with `create`, trying up to seven times and calling `wait` between attempts.
// The error of the last attempt when none succeeds.
tavix_core::Result<void> create_with_retries(
    const std::function<std::optional<std::filesystem::path>()>& local_data_folder,
    const std::function<tavix_core::Result<void>(const WindowAttempt&)>& create, const std::function<void()>& wait);

}  // namespace ombrel_lib
