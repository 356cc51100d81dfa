#include "app/platform/config.hpp"

#include <array>

namespace ombrel_lib {
namespace {

constexpr std::array<WindowConfig, 1> windows{{
    {.label = "main",
     .page = "/index.html",
     .title = "Ombrel - Propellant Thermochemistry",
     .width = 1280,
     .height = 860,
     .min_width = 960,
     .min_height = 640},
}};

// The command channel is a script message handler, not a network connection, so the page may open no
// connection at all.
constexpr std::string_view content_security_policy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'none'";

constexpr AppConfig config{
    .product_name = "Ombrel",
    .version = OMBREL_VERSION,
    .identifier = "com.velmora.ombrel",
    .authors = "Velmora",
    .description = "Ombrel - propellant thermochemistry for solid rocket motors",
    .windows = windows,
    .content_security_policy = content_security_policy,
    .link_scheme = "ombrel",
    .updater = {.endpoint = OMBREL_UPDATE_ENDPOINT, .public_key = OMBREL_UPDATE_PUBLIC_KEY},
};

}  // namespace

const AppConfig& app_config() {
    return config;
}

}  // namespace ombrel_lib
