#include "app/platform/window_attempts.hpp"

namespace ombrel_lib {

std::optional<std::string> create_with_retries(
    const std::function<std::optional<std::filesystem::path>()>& local_data_folder,
    const std::function<std::optional<std::string>(const WindowAttempt&)>& create, const std::function<void()>& wait) {
    for (int number = 1;; ++number) {
        WindowAttempt attempt{number, std::nullopt};
        if (number >= first_separate_data_attempt) {
            const auto local = local_data_folder();
            if (!local) return "Could not find the local application data folder.";
            attempt.data_folder = *local / ("webview-" + std::to_string(number - first_separate_data_attempt + 1));
        }
        auto error = create(attempt);
        if (!error || number == window_attempts) return error;
        wait();
    }
}

}  // namespace ombrel_lib
