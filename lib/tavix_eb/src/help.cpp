/*
 * Builds the help for one field from a Markdown page embedded in the program. field_help finds the
 * page, takes its title from the first "# " line and cuts it into sections at the "## " lines.
 * Each section's text then passes through for_method, which picks the part under the "### "
 * heading for the method asked for. Lines reach both through each_line, and both hold text in a
 * buffer until the next heading or the end closes it.
 */
#include "tavix_eb/help.hpp"

#include <array>
#include <optional>
#include <utility>

#include "tavix_eb_files.hpp"

namespace tavix_eb::help {
namespace {

// Fixed: a key is looked up here by exact match and never becomes part of a resource name.
constexpr std::array<std::string_view, 22> KEYS = {"rho_p",
                                                   "burn_rate_law",
                                                   "cstar",
                                                   "T_flame",
                                                   "cp_gas",
                                                   "mu_gas",
                                                   "Pr",
                                                   "lambda_gas",
                                                   "M_gas_kg_per_kmol",
                                                   "gamma",
                                                   "T_surface",
                                                   "c_solid",
                                                   "k_solid",
                                                   "T_initial",
                                                   "surface_roughness_m",
                                                   "particles",
                                                   "G",
                                                   "D_h",
                                                   "P",
                                                   "r0",
                                                   "Re",
                                                   "L_port"};

bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Only A to Z change, so the bytes of non-ASCII letters are compared as they stand.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t index = 0; index < a.size(); ++index) {
        if (lower(a[index]) != lower(b[index])) return false;
    }
    return true;
}

// Calls `line` for each line, without its line feed or a carriage return before it.
template <typename Each>
void each_line(std::string_view text, Each line) {
    // A final line feed adds no empty line: "a\n\nb\n" gives "a", "" and "b".
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view current = text.substr(0, end);
        if (!current.empty() && current.back() == '\r') current.remove_suffix(1);
        line(current);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

// An empty result stands for an unknown key, a known key without an embedded page and an empty
// page alike; field_help reports them as missing.
std::string_view page_text(std::string_view key) {
    for (const std::string_view known : KEYS) {
        if (known != key) continue;
        for (const auto& file : embedded::files()) {
            if (file.name == "field-help/" + std::string(known) + ".md") return file.bytes;
        }
    }
    return {};
}

// The method's own part wins, then the one headed "default", then the whole body with its
// headings. With "A" under "### M-LR" and "B" under "### default", the method "m-lr" gets "A" and
// any other name gets "B".
std::string for_method(std::string_view body, std::string_view method) {
    if (body.find("### ") == std::string_view::npos) return std::string(body);
    std::optional<std::string> heading;
    std::string buffer;
    std::optional<std::string> chosen;
    std::optional<std::string> fallback;
    // Files the buffered lines under the heading that came before them, so it must run before
    // `heading` changes. Lines ahead of the first heading have none and are dropped, and a
    // repeated heading keeps its later text.
    const auto flush = [&] {
        if (heading) {
            if (same_ignoring_ascii_case(*heading, method)) {
                chosen = std::string(trimmed(buffer));
            } else if (*heading == "default") {
                fallback = std::string(trimmed(buffer));
            }
        }
        buffer.clear();
    };
    each_line(body, [&](std::string_view line) {
        // A "#### " line does not match, as its fourth character is not a space, and stays in the
        // text.
        if (line.size() >= 4 && line.starts_with("### ")) {
            flush();
            heading = std::string(trimmed(line.substr(4)));
        } else {
            buffer.append(line);
            buffer += '\n';
        }
    });
    // No heading follows the last part, so it has to be filed here.
    flush();
    if (chosen) return std::move(*chosen);
    if (fallback) return std::move(*fallback);
    return std::string(body);
}

FieldHelp field_help(std::string_view key, std::string_view method) {
    // The key serves as the title until a "# " line replaces it, so a missing page still has one.
    FieldHelp help{std::string(key), std::string(key), {}, false};
    const std::string_view page = page_text(key);
    if (page.empty()) {
        help.missing = true;
        return help;
    }
    bool titled = false;
    std::string heading;
    std::string buffer;
    // Text before the first "## " line, or under one with no title, makes no section. The buffer
    // is cleared last because for_method reads a view into it and returns its own string.
    const auto close = [&] {
        if (!heading.empty()) help.sections.push_back({heading, for_method(trimmed(buffer), method)});
        buffer.clear();
    };
    each_line(page, [&](std::string_view line) {
        if (!titled && line.size() >= 2 && line.starts_with("# ")) {
            help.title = std::string(trimmed(line.substr(2)));
            titled = true;
        }
        // "### " lines fail this test on their third character and so stay in the buffer for
        // for_method to split.
        if (line.size() >= 3 && line.starts_with("## ")) {
            close();
            heading = std::string(trimmed(line.substr(3)));
        } else if (!heading.empty()) {
            buffer.append(line);
            buffer += '\n';
        }
    });
    // Closes the last section, which no further heading ends.
    close();
    return help;
}

tavix_core::json::Value to_json(const FieldHelp& help) {
    using tavix_core::json::Value;
    Value sections = Value::array();
    for (const Section& section : help.sections) {
        sections.push_back(Value{{"title", section.title}, {"body", section.body}});
    }
    Value object = Value::object();
    object["key"] = help.key;
    object["title"] = help.title;
    object["sections"] = std::move(sections);
    object["missing"] = help.missing;
    return object;
}

}  // namespace tavix_eb::help
