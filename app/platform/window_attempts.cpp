/*
 * Calls `create` until it succeeds or the last attempt fails, moving the later attempts to
 * separate data folders.
 */
#include "app/platform/window_attempts.hpp"

namespace ombrel_lib {

tavix_core::Result<void> create_with_retries(
    const std::function<std::optional<std::filesystem::path>()>& local_data_folder,
    const std::function<tavix_core::Result<void>(const WindowAttempt&)>& create, const std::function<void()>& wait) {
    for (int number = 1;; ++number) {
        WindowAttempt attempt{number, std::nullopt};
        if (number >= first_separate_data_attempt) {
            const auto local = local_data_folder();
            if (!local) return tavix_core::fail("Could not find the local application data folder.");
            // Attempt 5 gives 5 - 5 + 1, so "webview-1"; attempt 7, the last, gives "webview-3".
            attempt.data_folder = *local / ("webview-" + std::to_string(number - first_separate_data_attempt + 1));
        }
        auto created = create(attempt);
        if (created || number == window_attempts) return created;
        wait();
    }
}

}  // namespace ombrel_lib
