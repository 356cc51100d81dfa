/*
 * Writes a propellant as a BurnSim XML entry and splices it into the text of an existing list,
 * using byte offsets instead of an XML parser. Control runs from merge through merged_list, which
 * has propellants locate the entries and then edits one start tag by way of attribute, or inserts
 * a whole new element. The result is scanned again before it is handed back. The functions share
 * no state, and offsets hold only for the exact text they were found in. Nothing in merge calls
 * validate, so the numeric checks apply only where validate is run beforehand.
 */
#include "app/siblings/burnsim.hpp"

#include <algorithm>
#include <cmath>

#include "tavix_core/record_fields.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib::burnsim {

using tavix_core::fail;
using tavix_core::ok;
using tavix_core::Result;
namespace json = tavix_core::json;

namespace {

namespace text = tavix_core::text;

// This is also the beginning of "<Propellants", so a match alone proves nothing: the scanner has
// to look at the character that follows.
constexpr std::string_view ENTRY_START = "<Propellant";
constexpr std::string_view ENTRY_END = "</Propellant>";
constexpr std::string_view LIST_START = "<Propellants";
constexpr std::string_view LIST_END = "</Propellants>";

// The ">" that ends a start tag whose name ends before `from`: the first one outside a quoted run; npos when
// the tag never ends.
std::size_t tag_end(std::string_view list, std::size_t from) {
    // Holds the quote character that opened the current run, or 0 outside one. In <Propellant
    // Name="a>b"> the ">" after a is skipped, and an apostrophe inside double quotes does not
    // close them.
    char quote = 0;
    for (std::size_t at = from; at < list.size(); ++at) {
        const char c = list[at];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return at;
        }
    }
    return std::string_view::npos;
}

// The search resumes behind the inserted text, so a replacement is never itself replaced. `from`
// must not be empty, since an empty match would be found again forever.
void replace_all(std::string& value, std::string_view from, std::string_view to) {
    for (std::size_t at = value.find(from); at != std::string::npos; at = value.find(from, at + to.size())) {
        value.replace(at, from.size(), to);
    }
}

std::string decode(std::string_view value) {
    std::string decoded(value);
    replace_all(decoded, "&lt;", "<");
    replace_all(decoded, "&gt;", ">");
    replace_all(decoded, "&quot;", "\"");
    replace_all(decoded, "&apos;", "'");
    replace_all(decoded, "&#10;", "\n");
    // The ampersand has to come last. For "&amp;lt;" this gives "&lt;", the text that was escaped;
    // decoded first, it would turn into "<".
    replace_all(decoded, "&amp;", "&");
    return decoded;
}

std::string_view trim_end(std::string_view value) {
    // trim works from both ends; only the end is wanted here.
    const std::string_view trimmed = text::trim(value);
    // With nothing left after trimming there is no position to measure from, so the empty prefix
    // is returned directly. Otherwise the pointer difference below counts the leading white space
    // that has to stay.
    if (trimmed.empty()) return value.substr(0, 0);
    return value.substr(0, static_cast<std::size_t>(trimmed.data() - value.data()) + trimmed.size());
}

std::string_view trim_start(std::string_view value) {
    std::size_t at = 0;
    while (const std::size_t length = text::white_space_at(value, at)) at += length;
    return value.substr(at);
}

// The tag with `name`="value" added at its end, before its ">" or "/>".
std::string with_attribute(std::string_view tag, std::string_view name, std::string_view value) {
    std::string_view head = tag;
    while (head.ends_with('>')) head.remove_suffix(1);
    while (head.ends_with('/')) head.remove_suffix(1);
    head = trim_end(head);
    // What was cut off the end, less the white space before it, because the new attribute brings
    // its own space. <Propellant Name="x" /> with A of 0.03 becomes <Propellant Name="x"
    // A="0.03"/>.
    const std::string_view cut = trim_start(tag.substr(head.size()));
    return std::string(head) + " " + std::string(name) + "=\"" + std::string(value) + "\"" + std::string(cut);
}

// White space is not excluded here; the loops that use this test text::white_space_at beside it.
bool name_character(char c) {
    return c != '=' && c != '/' && c != '>' && c != '<' && c != '"' && c != '\'';
}

}  // namespace

// Stops at the first failing check. A burn rate of a = 0 and n = 0 passes on purpose, since
// merged_list takes that pair as "no fit".
Result<void> Propellant::validate() const {
    if (text::trim(name).empty()) {
        return fail("Give the recipe a name on the Formulation page first; BurnSim lists propellants by name.");
    }
    const std::pair<double, const char*> needed[] = {
        {cstar_ft_s, "c*"}, {density_lb_in3, "density"}, {molar_mass, "molar mass"}};
    for (const auto& [value, what] : needed) {
        if (!(std::isfinite(value) && value > 0)) {
            return fail("The recipe has no usable " + std::string(what) + ", which BurnSim needs.");
        }
    }
    if (!(std::isfinite(gamma) && gamma > 1)) return fail("The ratio of specific heats must be above 1.");
    if (!(std::isfinite(a) && a >= 0) || !std::isfinite(n)) {
        return fail("The burn rate coefficient and exponent are not valid numbers.");
    }
    return ok();
}

// Nothing is checked here. The name is trimmed before it is escaped, while the notes keep their
// outer white space.
std::string Propellant::element() const {
    std::string entry = "<Propellant Name=\"" + escape(text::trim(name)) + "\"";
    const auto add = [&](std::string_view attribute_name, double value, int decimals) {
        entry += " " + std::string(attribute_name) + "=\"" + number(value, decimals) + "\"";
    };
    // Attribute names and decimal counts are repeated in merged_list and must agree with it, or an
    // added entry and an updated one would carry different precision.
    add("CStar", cstar_ft_s, 1);
    add("A", a, 6);
    add("N", n, 4);
    add("Density", density_lb_in3, 5);
    add("SpecificHeatRatio", gamma, 4);
    add("MolarMass", molar_mass, 3);
    entry += "><Notes>" + escape(notes) + "</Notes></Propellant>";
    return entry;
}

// The key names here are the ones read_propellant reads by; notes is the only one that may be left
// out.
void fields(auto& each, json::Of<Propellant> auto& propellant) {
    each.record("Propellant");
    each.required("name", propellant.name, json::text_field);
    each.required("cstar_ft_s", propellant.cstar_ft_s, json::number_field);
    each.required("a", propellant.a, json::number_field);
    each.required("n", propellant.n, json::number_field);
    each.required("density_lb_in3", propellant.density_lb_in3, json::number_field);
    each.required("gamma", propellant.gamma, json::number_field);
    each.required("molar_mass", propellant.molar_mass, json::number_field);
    each.optional("notes", propellant.notes, json::text_field);
}

tavix_core::Result<Propellant> read_propellant(const json::Node& node) {
    return json::read_record<Propellant>(node);
}

std::string escape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t at = 0; at < value.size(); ++at) {
        // Unsigned, so that the bytes of a multi-byte UTF-8 character count as 0x80 and above and
        // pass the 0x20 test below. As a signed char they would be negative and get dropped.
        const auto byte = static_cast<unsigned char>(value[at]);
        switch (byte) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '\n':
                // Written as a reference because an XML parser turns a literal line feed inside an
                // attribute value into a space.
                out += "&#10;";
                break;
            case '\t':
                out += '\t';
                break;
            default:
                // U+FFFE and U+FFFF are no XML characters either.
                if (value.substr(at, 3) == "\xEF\xBF\xBE" || value.substr(at, 3) == "\xEF\xBF\xBF") {
                    // The loop's own step adds the third byte of the sequence.
                    at += 2;
                } else if (byte >= 0x20) {
                    out += value[at];
                }
        }
    }
    return out;
}

std::string number(double value, int decimals) {
    std::string written = text::fixed(value, decimals);
    // Zeros are stripped only behind a point: "0.035000" becomes "0.035", while "250" written with
    // no decimals keeps its last zero.
    if (written.find('.') != std::string::npos) {
        while (written.ends_with('0')) written.pop_back();
        if (written.ends_with('.')) written.pop_back();
    }
    // A small negative value can round to nothing, as -0.00001 does at 4 decimals.
    if (written == "-0") written = "0";
    return written;
}

// The offsets count from the start of `tag`, not of the list, and the value between them is still
// escaped. Names are compared with their case and the first match wins. For <Propellant A="0.03">
// and "A" the span is 15 to 19.
std::optional<Span> attribute(std::string_view tag, std::string_view name) {
    // Past the element's own name; then name="value" pairs, or names without a value, to the end.
    std::size_t at = 0;
    if (at < tag.size() && tag[at] == '<') ++at;
    while (at < tag.size() && text::white_space_at(tag, at) == 0 && name_character(tag[at])) ++at;
    while (at < tag.size()) {
        if (const std::size_t space = text::white_space_at(tag, at)) {
            at += space;
            continue;
        }
        if (!name_character(tag[at])) {
            // A stray quote opens a run that is no attribute's value: pass over it whole.
            if (tag[at] == '"' || tag[at] == '\'') {
                const std::size_t close = tag.find(tag[at], at + 1);
                // With no closing quote, the rest of the tag cannot be told apart from quoted
                // text, so the search gives up.
                if (close == std::string_view::npos) return std::nullopt;
                at = close + 1;
            } else {
                ++at;
            }
            continue;
        }
        const std::size_t name_start = at;
        while (at < tag.size() && text::white_space_at(tag, at) == 0 && name_character(tag[at])) ++at;
        const std::string_view found = tag.substr(name_start, at - name_start);
        std::size_t look = at;
        while (const std::size_t space = text::white_space_at(tag, look)) look += space;
        // A name without a value: `at` already stands behind it, so the scan goes on from there.
        if (look >= tag.size() || tag[look] != '=') continue;
        look += 1;
        while (const std::size_t space = text::white_space_at(tag, look)) look += space;
        // An unquoted value has no span to return. Under another name it is passed over, and its
        // characters are then read like a name without a value.
        if (look >= tag.size() || (tag[look] != '"' && tag[look] != '\'')) {
            if (found == name) return std::nullopt;
            at = look;
            continue;
        }
        const std::size_t close = tag.find(tag[look], look + 1);
        if (close == std::string_view::npos) return std::nullopt;
        if (found == name) return Span{look + 1, close};
        at = close + 1;
    }
    return std::nullopt;
}

// Walks from one entry to the next, so the result is in text order. One broken entry fails the
// whole scan, because the positions after it could not be relied on.
Result<std::vector<Found>> propellants(std::string_view list) {
    std::vector<Found> found;
    std::size_t from = 0;
    for (;;) {
        const std::size_t start = list.find(ENTRY_START, from);
        if (start == std::string_view::npos) break;
        const std::size_t after = start + ENTRY_START.size();
        if (after >= list.size()) break;
        // Another element whose name merely begins the same way, such as "<Propellants", is
        // stepped over.
        if (text::white_space_at(list, after) == 0 && list[after] != '/' && list[after] != '>') {
            from = after;
            continue;
        }
        const std::size_t close = tag_end(list, after);
        if (close == std::string_view::npos) return fail(std::string(NOT_IN_FORMAT));
        std::size_t end = close + 1;
        // A start tag ending in "/>" is a complete entry and has no end tag to look for.
        if (list[close - 1] != '/') {
            const std::size_t closing = list.find(ENTRY_END, close);
            if (closing == std::string_view::npos) return fail(std::string(NOT_IN_FORMAT));
            end = closing + ENTRY_END.size();
        }
        const std::string_view tag = list.substr(start, close + 1 - start);
        const auto name = attribute(tag, "Name");
        // An entry without a Name attribute is still reported, with an empty name.
        found.push_back({name ? decode(tag.substr(name->start, name->end - name->start)) : "", start, close});
        // Resuming behind the end tag keeps the content of an entry, its notes for instance, from
        // being scanned for entries.
        from = end;
    }
    return found;
}

bool same_name(std::string_view a, std::string_view b) {
    return text::equal_ignoring_ascii_case(text::trim(a), text::trim(b));
}

namespace {

// Whether `name` at `at` is a whole element name: what follows it ends the name.
bool name_ends(std::string_view list, std::size_t at) {
    return at < list.size() && (text::white_space_at(list, at) != 0 || list[at] == '/' || list[at] == '>');
}

// Tries three places in turn: the start tag of an entry with the same name, the spot before the
// last "</Propellants>", and a self-closed root that has to be opened first.
Result<Merged> merged_list(std::string_view list, const Propellant& propellant) {
    const std::string entry = propellant.element();
    auto scanned = propellants(list);
    if (!scanned) return std::move(scanned).error();
    for (const Found& found : *scanned) {
        if (!same_name(found.name, propellant.name)) continue;
        // The edits go into a copy of the tag, so the offsets in `found` stay valid for cutting
        // the list around it.
        std::string tag(list.substr(found.start, found.tag_end + 1 - found.start));
        // Without a fit, a and n are 0: BurnSim's own burn rate stays.
        const bool keep_burn_rate = propellant.a == 0 && propellant.n == 0;
        const std::pair<std::string_view, std::string> values[] = {
            {"CStar", number(propellant.cstar_ft_s, 1)},
            {"A", number(propellant.a, 6)},
            {"N", number(propellant.n, 4)},
            {"Density", number(propellant.density_lb_in3, 5)},
            {"SpecificHeatRatio", number(propellant.gamma, 4)},
            {"MolarMass", number(propellant.molar_mass, 3)},
        };
        // Each attribute is looked up afresh, because the replacement before it may have changed
        // the length of the tag.
        for (const auto& [name, value] : values) {
            if (keep_burn_rate && (name == "A" || name == "N")) continue;
            if (const auto span = attribute(tag, name)) {
                tag.replace(span->start, span->end - span->start, value);
            } else {
                tag = with_attribute(tag, name, value);
            }
        }
        // Returning here leaves later entries of the same name alone. Only the start tag changed,
        // so the existing Name spelling and notes stay.
        return Merged{std::string(list.substr(0, found.start)) + tag + std::string(list.substr(found.tag_end + 1)),
                      true};
    }
    if (const std::size_t end = list.rfind(LIST_END); end != std::string_view::npos) {
        return Merged{std::string(list.substr(0, end)) + entry + std::string(list.substr(end)), false};
    }
    const std::size_t root = list.find(LIST_START);
    if (root != std::string_view::npos && name_ends(list, root + LIST_START.size())) {
        const std::size_t close = tag_end(list, root + LIST_START.size());
        // <Propellants /> becomes <Propellants>, the entry and </Propellants>; the slash at close
        // - 1 and the space before it go.
        if (close != std::string_view::npos && list[close - 1] == '/') {
            return Merged{std::string(trim_end(list.substr(0, close - 1))) + ">" + entry + std::string(LIST_END) +
                              std::string(list.substr(close + 1)),
                          false};
        }
    }
    return fail(std::string(NOT_IN_FORMAT));
}

}  // namespace

Result<Merged> merge(std::string_view list, const Propellant& propellant) {
    auto merged = merged_list(list, propellant);
    // A list whose markup only looks like BurnSim's can take the entry where the scanner then reads it as part
    // of another tag: such a list is refused rather than written with the propellant lost in it.
    if (merged) {
        const auto entries = propellants(merged->text);
        // A failed scan counts as absent too, so a list that no longer scans is refused.
        const bool present = entries && std::any_of(entries->begin(), entries->end(), [&](const Found& entry) {
                                 return same_name(entry.name, propellant.name);
                             });
        if (!present) return fail(std::string(NOT_IN_FORMAT));
    }
    return merged;
}

}  // namespace ombrel_lib::burnsim
