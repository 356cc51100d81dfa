/*
 * Sets the variables WebKit reads and remembers which ones this process set itself. That list is
 * what later keeps them out of the environments made for other programs, so a value the user chose
 * is passed on untouched.
 */
#include "app/shell/web_environment.hpp"

#include <array>
#include <cstdlib>

namespace ombrel_lib {
namespace {

struct Setting {
    const char* name;
    const char* value;
};

// The GPU renderer off: WebKit then checks nothing of the GPU before the page's process starts.
constexpr std::array web_view_settings{Setting{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}};

// Filled before threads start and only read afterwards.
std::vector<std::string>& set_names() {
    static std::vector<std::string> names;
    return names;
}

}  // namespace

void set_web_view_environment() {
    auto& names = set_names();
    for (const auto& setting : web_view_settings) {
        // Also makes a second call harmless: the variable is found and its name is not listed
        // twice.
        if (std::getenv(setting.name) != nullptr) continue;
        if (::setenv(setting.name, setting.value, 0) == 0) names.emplace_back(setting.name);
    }
}

GStrv child_environment() {
    GStrv environment = g_get_environ();
    // The call takes over the array and returns the one to use from then on.
    for (const auto& name : set_names()) environment = g_environ_unsetenv(environment, name.c_str());
    return environment;
}

GAppLaunchContext* launch_context_for_others() {
    GAppLaunchContext* context = g_app_launch_context_new();
    for (const auto& name : set_names()) g_app_launch_context_unsetenv(context, name.c_str());
    return context;
}

}  // namespace ombrel_lib
