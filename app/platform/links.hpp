#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// What the program shares with its sibling programs: links into the program and the time stamps of the
// files it writes for them.
namespace ombrel_lib::exchange {

// A parsed program link: ombrel://formulation/<id>[/erosive][?field=<key>]
struct Link {
    // The propellant id as written in the link (passes `safe_id`).
    std::string id;
    // "formulation" or "erosive".
    std::string page;
    // A key of the erosive field registry: 1 to 64 ASCII letters, digits or "_".
    std::optional<std::string> field;

    bool operator==(const Link&) const = default;
};

// 1 to 100 characters, each an ASCII letter, digit, "-" or "_".
bool safe_id(std::string_view text);

// The link the text names, or nothing when it is no link of this program. Never fails.
std::optional<Link> parse_link(std::string_view text);

// 2026-12-16T12:00:00Z: whole seconds in UTC, any fraction dropped; a time before 1970 gives
// 1970-01-01T00:00:00Z.
std::string utc_iso(std::chrono::system_clock::time_point time);
// The same for a time in whole seconds, which reaches far past the year 2262 where the clock's own time
// points end.
std::string utc_iso(std::chrono::sys_seconds time);

}  // namespace ombrel_lib::exchange
