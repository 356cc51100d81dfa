#include "app/shell/web_environment.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

namespace ombrel_lib {
namespace {

struct Setting {
    const char* name;
    const char* value;
};

// The GPU renderer off: WebKit then checks nothing of the GPU before the page's process starts.
constexpr std::array web_view_settings{Setting{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}};

std::vector<std::string>& set_names() {
    static std::vector<std::string> names;
    return names;
}

}  // namespace

void set_web_view_environment() {
    auto& names = set_names();
    for (const auto& setting : web_view_settings) {
        if (std::getenv(setting.name) != nullptr) continue;
        if (::setenv(setting.name, setting.value, 0) == 0) names.emplace_back(setting.name);
    }
}

const std::vector<std::string>& web_view_environment_set() {
    return set_names();
}

std::vector<std::string> environment_without(const char* const* environment, std::span<const std::string> names) {
    std::vector<std::string> kept;
    for (auto entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto name = text.substr(0, text.find('='));
        if (std::ranges::find(names, name) == names.end()) kept.emplace_back(text);
    }
    return kept;
}

std::vector<std::string> child_environment() {
    return environment_without(environ, set_names());
}

GAppLaunchContext* launch_context_for_others() {
    GAppLaunchContext* context = g_app_launch_context_new();
    for (const auto& name : set_names()) g_app_launch_context_unsetenv(context, name.c_str());
    return context;
}

}  // namespace ombrel_lib
