/*
 * Parses program links into an id, a kind and an optional field, and formats times as UTC text.
 * parse_link splits the text into path and query, matches the path against two accepted shapes,
 * checks the id with safe_id and leaves the query to field_of. A bad path or id refuses the whole
 * link. Nothing is percent-decoded, so an escaped id fails the character check.
 */
#include "app/platform/links.hpp"

#include <fmt/format.h>

#include <vector>

#include "tavix_core/text.hpp"

namespace ombrel_lib::exchange {
namespace {

constexpr std::string_view link_prefix = "ombrel://";
constexpr std::size_t longest_id = 100;
constexpr std::size_t longest_field = 64;

bool ascii_alphanumeric(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool field_key(std::string_view text) {
    if (text.empty() || text.size() > longest_field) return false;
    for (const char c : text) {
        if (!ascii_alphanumeric(c) && c != '_') return false;
    }
    return true;
}

// Keeps empty pieces: "a&&b" gives "a", "" and "b", and an empty text gives one empty piece. The
// views point into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

// The value of the first query pair named "field", when it is a valid key; a bad one leaves the link
// without a field rather than refusing it.
std::optional<std::string> field_of(std::string_view query) {
    for (const auto pair : split(query, '&')) {
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        if (pair.substr(0, equals) != "field") continue;
        const auto value = pair.substr(equals + 1);
        // The first "field" pair decides, even when a later one is valid: "field=a-b&field=ok"
        // yields no field, since '-' is not allowed in a key.
        if (!field_key(value)) return std::nullopt;
        return std::string(value);
    }
    return std::nullopt;
}

}  // namespace

bool safe_id(std::string_view text) {
    if (text.empty() || text.size() > longest_id) return false;
    for (const char c : text) {
        if (!ascii_alphanumeric(c) && c != '-' && c != '_') return false;
    }
    return true;
}

std::optional<Link> parse_link(std::string_view text) {
    const auto trimmed = tavix_core::text::trim(text);
    // Only the prefix is compared without regard to case; the path segments below must match
    // exactly. The size test comes first so that substr gets a full prefix.
    if (trimmed.size() < link_prefix.size() ||
        tavix_core::text::lower_ascii(trimmed.substr(0, link_prefix.size())) != link_prefix) {
        return std::nullopt;
    }
    const auto rest = trimmed.substr(link_prefix.size());
    const auto question = rest.find('?');
    const auto path = rest.substr(0, question);
    std::string_view query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
    // Drops a fragment after the query. A '#' in the path is not cut off, and safe_id refuses it
    // there.
    query = query.substr(0, query.find('#'));

    std::vector<std::string_view> segments;
    for (const auto piece : split(path, '/')) {
        if (!piece.empty()) segments.push_back(piece);
    }
    const bool formulation = segments.size() == 2 && segments[0] == "formulation";
    const bool erosive = segments.size() == 3 && segments[0] == "formulation" && segments[2] == "erosive";
    if (!formulation && !erosive) return std::nullopt;
    if (!safe_id(segments[1])) return std::nullopt;
    return Link{std::string(segments[1]), erosive ? "erosive" : "formulation", field_of(query)};
}

std::string utc_iso(std::chrono::system_clock::time_point time) {
    // Floor drops the fraction towards the earlier second, so 1.9 s becomes 1 s.
    return utc_iso(std::chrono::floor<std::chrono::seconds>(time));
}

std::string utc_iso(std::chrono::sys_seconds time) {
    using namespace std::chrono;
    const seconds since_epoch = time.time_since_epoch();
    // Times before 1970 are clamped to the epoch and come out as 1970-01-01T00:00:00Z.
    const seconds whole = since_epoch < seconds::zero() ? seconds::zero() : since_epoch;
    // For 90061 s the day is 1970-01-02 and 3661 s remain, giving 1970-01-02T01:01:01Z.
    const sys_days day{floor<days>(whole)};
    const year_month_day date{day};
    const hh_mm_ss clock{whole - day.time_since_epoch()};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count());
}

}  // namespace ombrel_lib::exchange
