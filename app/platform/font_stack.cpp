/*
 * Reads a CSS font list out of a style sheet, splits it into families and writes it back without
 * the ones that are not wanted. declared_value finds the text of a list; installed_only parses a
 * list, asks its callbacks about the families and joins what is left with `text`. The generic mark
 * set by `parse` decides both which callback is asked and whether a name is quoted again. Nothing
 * is shared between calls.
 */
#include "app/platform/font_stack.hpp"

#include <algorithm>
#include <array>

namespace ombrel_lib::font_stack {
namespace {

// Kept in lower case, since is_generic lowers the name before it looks here.
constexpr std::array<std::string_view, 13> generic_families{
    "serif",         "sans-serif",   "monospace",  "cursive", "fantasy", "system-ui", "ui-serif",
    "ui-sans-serif", "ui-monospace", "ui-rounded", "math",    "emoji",   "fangsong",
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower_case(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
    return lower;
}

bool is_generic(std::string_view name) {
    const std::string lower = lower_case(name);
    return std::find(generic_families.begin(), generic_families.end(), lower) != generic_families.end();
}

// Runs of white space become one space; none is kept at either end.
std::string collapsed(std::string_view text) {
    std::string out;
    bool pending_space = false;
    for (const char c : text) {
        if (is_space(c)) {
            // A space is only noted here and written before the next other character, so "  Noto
            // Sans " gives "Noto Sans" and a space at the end is never written.
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        out += c;
    }
    return out;
}

}  // namespace

std::vector<Family> parse(std::string_view list) {
    std::vector<Family> families;
    std::size_t at = 0;
    while (at < list.size()) {
        while (at < list.size() && is_space(list[at])) ++at;
        if (at >= list.size()) break;
        if (list[at] == '"' || list[at] == '\'') {
            const char quote = list[at++];
            std::string name;
            while (at < list.size() && list[at] != quote) {
                // The backslash is dropped and the character after it is taken as it is, so an
                // escaped quote does not end the name.
                if (list[at] == '\\' && at + 1 < list.size()) ++at;
                name += list[at++];
            }
            // Passes the closing quote; when there is none, `at` goes beyond the end, which the
            // loops here take as finished.
            ++at;
            // A quoted "serif" names a font of that name and is not the keyword.
            families.push_back({std::move(name), false});
        } else {
            const std::size_t end = std::min(list.find(',', at), list.size());
            std::string name = collapsed(list.substr(at, end - at));
            const bool generic = is_generic(name);
            if (!name.empty()) families.push_back({std::move(name), generic});
            at = end;
        }
        while (at < list.size() && list[at] != ',') ++at;
        ++at;
    }
    return families;
}

std::string text(const std::vector<Family>& families) {
    std::string out;
    for (const auto& family : families) {
        if (!out.empty()) out += ", ";
        if (family.generic) {
            out += family.name;
            continue;
        }
        out += '"';
        for (const char c : family.name) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::optional<std::string> declared_value(std::string_view style_sheet, std::string_view property) {
    for (std::size_t at = style_sheet.find(property); at != std::string_view::npos;
         at = style_sheet.find(property, at + 1)) {
        // A declaration starts the property name; "var(--font-ui)" and "--font-ui-small" are not one.
        if (at > 0 && !is_space(style_sheet[at - 1]) && style_sheet[at - 1] != '{' && style_sheet[at - 1] != ';') {
            continue;
        }
        std::size_t colon = at + property.size();
        while (colon < style_sheet.size() && is_space(style_sheet[colon])) ++colon;
        if (colon >= style_sheet.size() || style_sheet[colon] != ':') continue;
        const std::size_t end = style_sheet.find_first_of(";}", colon);
        // A value with neither ";" nor "}" after it is cut short, and the search ends instead of
        // trying a later declaration.
        if (end == std::string_view::npos) return std::nullopt;
        return collapsed(style_sheet.substr(colon + 1, end - colon - 1));
    }
    return std::nullopt;
}

std::string installed_only(std::string_view list, const std::function<bool(std::string_view family)>& installed,
                           const KeywordFamily& keyword) {
    std::vector<Family> kept;
    std::vector<std::string> seen;
    for (auto& family : parse(list)) {
        if (family.generic && keyword) {
            // A replacement is no longer generic, so it is quoted in the result; `installed` is
            // not asked about it.
            if (auto stands_for = keyword(lower_case(family.name))) family = {std::move(*stands_for), false};
            if (family.name.empty()) continue;
        } else if (!family.generic && !installed(family.name)) {
            continue;
        }
        std::string lower = lower_case(family.name);
        // Names are compared in lower case, so of "Inter" and "inter" the first stays, in its own
        // spelling.
        if (std::find(seen.begin(), seen.end(), lower) != seen.end()) continue;
        seen.push_back(std::move(lower));
        kept.push_back(std::move(family));
    }
    return text(kept);
}

}  // namespace ombrel_lib::font_stack
