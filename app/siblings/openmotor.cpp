/*
 * Reads an openMotor motor file into grain and throat sizes in inches, and puts a propellant into
 * the text of an openMotor YAML library. For a motor, firing parses the text and read_motor checks
 * and converts it. For the library, yaml-cpp only reads: merge takes the names from the parsed
 * document, edits the text line by line so that other entries keep their wording, and parses the
 * result again before returning it. Exceptions from yaml-cpp are caught in firing and names and
 * become ordinary failures. Since merge does not validate the propellant, validate has to pass
 * first.
 */
#include "app/siblings/openmotor.hpp"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <tuple>

#include "app/platform/library.hpp"
#include "tavix_core/constants.hpp"
#include "tavix_core/fault.hpp"
#include "tavix_core/record_fields.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib::openmotor {

using tavix_core::fail;
using tavix_core::ok;
using tavix_core::Result;
namespace json = tavix_core::json;

namespace {

using tavix_core::constants::METRES_PER_INCH;
using tavix_core::constants::PA_PER_PSI;
// How far two grains' sizes may differ and still count as one size, relative to the larger.
constexpr double SAME_SIZE = 1e-6;

// The member `key` of a mapping; an undefined node when `node` is no mapping or lacks the key.
YAML::Node member(const YAML::Node& node, const char* key) {
    if (!node.IsDefined() || !node.IsMap()) return YAML::Node(YAML::NodeType::Undefined);
    const YAML::Node found = node[key];
    // yaml-cpp answers a missing key with an invalid node that throws when asked for its type. A
    // fresh undefined node lets callers chain member calls and simply get false from IsMap or
    // IsScalar.
    return found.IsDefined() ? found : YAML::Node(YAML::NodeType::Undefined);
}

// A quoted scalar, or one marked as a string, is text whatever it spells.
bool marked_text(const YAML::Node& node) {
    return node.Tag() == "!" || node.Tag() == "tag:yaml.org,2002:str";
}

// The whole scalar has to be a number: "1e-3" gives 0.001, while "12mm" and a quoted "12" give
// nothing. Unlike strtod, from_chars does not depend on the locale.
std::optional<double> number(const YAML::Node& node) {
    if (!node.IsDefined() || !node.IsScalar() || marked_text(node)) return std::nullopt;
    std::string_view digits = node.Scalar();
    // from_chars takes a leading minus but no plus.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // This keeps the plain words "inf" and "nan" away from from_chars, which would accept them as
    // numbers.
    if (digits.empty() ||
        !(std::isdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '-' || digits[0] == '.')) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// YAML's null and boolean spellings, which a plain scalar holds as values rather than text.
bool plain_value(std::string_view scalar) {
    static constexpr std::string_view values[] = {
        "~",  "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE", "yes", "Yes", "YES",
        "no", "No",   "NO",   "on",   "On",   "ON",   "off",  "Off",   "OFF",   "y",     "Y",   "n",   "N"};
    for (const auto value : values) {
        if (scalar == value) return true;
    }
    // A plain scalar with nothing in it is YAML's null as well.
    return scalar.empty();
}

// Gives the scalar only where it stands for text, so a quoted "12" is returned and a plain 12 is
// not.
std::optional<std::string> text(const YAML::Node& node) {
    if (!node.IsDefined() || !node.IsScalar()) return std::nullopt;
    if (!marked_text(node) && (number(node) || plain_value(node.Scalar()))) return std::nullopt;
    return node.Scalar();
}

// A propellant's name as openMotor holds it: PyYAML reads "1e5" or "2024.1" unquoted as text where
// other readers see numbers, and openMotor writes such names unquoted, so every scalar but a null counts.
std::optional<std::string> name_text(const YAML::Node& node) {
    if (!node.IsDefined() || !node.IsScalar()) return std::nullopt;
    if (!marked_text(node) && node.Tag() != "tag:yaml.org,2002:null" && node.Tag() != "!!null") {
        // Only unquoted spellings reach this table; a propellant whose name is "null" in quotes
        // keeps it.
        static constexpr std::string_view nulls[] = {"", "~", "null", "Null", "NULL"};
        for (const auto spelled : nulls) {
            if (node.Scalar() == spelled) return std::nullopt;
        }
    }
    return node.Scalar();
}

// The tolerance scales with the larger value: around 0.05 m it is 5e-8 m. Two zeros count as
// equal.
bool same_size(double value, double reference) {
    return std::fabs(value - reference) <= SAME_SIZE * std::fmax(std::fabs(value), std::fabs(reference));
}

std::string grain_kind_refused(std::string_view kind) {
    return "The motor has a " + std::string(kind) +
           " grain. Only BATES grains and end burners can be used for burn rate firings.";
}

// Checks the structure first, then each grain against the first one, and converts to inches only
// at the end. The label is not filled in here.
Result<OpenMotorImport> read_motor(const YAML::Node& document) {
    const std::string not_a_motor(NOT_A_MOTOR);
    const YAML::Node data = member(document, "data");
    if (!data.IsMap()) return fail(not_a_motor);
    const YAML::Node grains = member(data, "grains");
    if (!grains.IsSequence()) return fail(not_a_motor);
    // Without a numeric throat the document is not taken for a motor at all, even if its grains
    // are in order.
    const auto throat = number(member(member(data, "nozzle"), "throat"));
    if (!throat) return fail(not_a_motor);
    // Has to come before grains[0] is read below.
    if (grains.size() == 0) return fail("The motor has no grains.");

    const YAML::Node first = grains[0];
    const auto first_kind = text(member(first, "type"));
    // A missing type compares as false here; the loop then refuses that grain as "unknown" at
    // index 0.
    const bool end_burner = first_kind == "End Burner";
    OpenMotorImport motor;
    motor.end_burner = end_burner;
    double od = 0;
    double core = 0;
    double length = 0;
    for (std::size_t index = 0; index < grains.size(); ++index) {
        const YAML::Node grain = grains[index];
        const auto kind = text(member(grain, "type"));
        if (!kind) return fail(grain_kind_refused("unknown"));
        if (*kind != "BATES" && *kind != "End Burner") return fail(grain_kind_refused(*kind));
        // first_kind holds a value by now, because the first pass through the loop would have
        // returned without one.
        if (*kind != first_kind) {
            return fail("The motor mixes BATES grains and end burners. The burn rate page needs one kind.");
        }
        const YAML::Node properties = member(grain, "properties");
        if (!properties.IsMap()) return fail(not_a_motor);
        // End burners may differ in length but not in diameter. Their lengths add up to one long
        // grain: two of 0.1 m are reported as a count of 1 and a length of 0.2 m.
        if (end_burner) {
            const auto diameter = number(member(properties, "diameter"));
            const auto grain_length = number(member(properties, "length"));
            if (!diameter || !grain_length) return fail(not_a_motor);
            if (index == 0) {
                od = *diameter;
            } else if (std::fabs(*diameter - od) > SAME_SIZE * std::fabs(od)) {
                return fail("The motor's end burner grains are not all the same diameter.");
            }
            length += *grain_length;
            continue;
        }
        const auto diameter = number(member(properties, "diameter"));
        if (!diameter) return fail(not_a_motor);
        const auto core_diameter = number(member(properties, "coreDiameter"));
        if (!core_diameter) return fail(not_a_motor);
        const auto grain_length = number(member(properties, "length"));
        if (!grain_length) return fail(not_a_motor);
        // A missing inhibitedEnds, or one that is not text, passes as if both ends burned.
        if (const auto ends = text(member(properties, "inhibitedEnds")); ends && *ends != "Neither") {
            return fail("The motor has grains with inhibited ends. The burn rate page assumes both ends burn.");
        }
        // Later grains are compared with the first, not with their neighbour, so small differences
        // cannot add up along the motor.
        if (index == 0) {
            od = *diameter;
            core = *core_diameter;
            length = *grain_length;
        } else if (!same_size(*diameter, od) || !same_size(*core_diameter, core) || !same_size(*grain_length, length)) {
            return fail("The motor's grains are not all the same size. The burn rate page needs identical grains.");
        }
    }
    motor.od_in = od / METRES_PER_INCH;
    // An end burner has no core, so the 0 is set outright.
    motor.core_in = end_burner ? 0.0 : core / METRES_PER_INCH;
    motor.length_in = length / METRES_PER_INCH;
    // For BATES grains length_in is the length of one grain and count says how many there are.
    motor.count = end_burner ? 1.0 : static_cast<double>(grains.size());
    motor.throat_in = *throat / METRES_PER_INCH;
    // A name that is missing, or that `text` takes for a number or a null, leaves this empty and
    // does not fail the import.
    motor.propellant = text(member(member(data, "propellant"), "name")).value_or("");
    return motor;
}

// ---- The propellant library ----

// The highest pressure openMotor takes for a burn-rate tab, Pa.
constexpr double MAX_TAB_PRESSURE_PA = 7e7;

// A character openMotor's YAML reader refuses in a file, or reads back as something else (NEL as a
// space): C0 controls but the tab, DEL and the C1 controls, the line and paragraph separators, U+FFFE
// and U+FFFF. Line feeds and carriage returns are refused before this with their own sentence.
bool unreadable_character(char32_t code) {
    return (code < 0x20 && code != '\t') || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
           code == 0xFFFE || code == 0xFFFF;
}

// The characters PyYAML writes with a one-letter escape. Its "\\N" and "\\_" (U+0085, U+00A0) are left to
// the numbered form, which reads the same: yaml-cpp turns those two letters into bytes that are not UTF-8.
constexpr std::pair<char32_t, char> LETTER_ESCAPES[] = {
    {0x00, '0'}, {0x07, 'a'}, {0x08, 'b'}, {0x09, 't'},  {0x0A, 'n'},   {0x0B, 'v'},   {0x0C, 'f'},
    {0x0D, 'r'}, {0x1B, 'e'}, {'"', '"'},  {'\\', '\\'}, {0x2028, 'L'}, {0x2029, 'P'},
};

// One character as PyYAML escapes it: "\xE9", "\u20AC", "\U0001F680", capital digits.
std::string code_escape(char32_t code) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    // The smallest form that holds the character: two digits up to 0xFF, four up to 0xFFFF, eight
    // beyond.
    const auto [kind, digits] = code <= 0xFF     ? std::pair{'x', 2}
                                : code <= 0xFFFF ? std::pair{'u', 4}
                                                 : std::pair{'U', 8};
    std::string escape = {'\\', kind};
    // Highest digit first. For U+20AC the shift runs 12, 8, 4, 0 and writes 2, 0, A, C.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) escape += HEX[(code >> shift) & 0xF];
    return escape;
}

// A name as openMotor's own writer (PyYAML, ASCII output) gives it: printable ASCII between single
// quotes, anything else between double quotes with every other character escaped, so the file stays
// ASCII and reads the same under whatever locale openMotor runs in.
std::string quoted_name(std::string_view name) {
    const std::string_view trimmed = tavix_core::text::trim(name);
    if (std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= 0x20 && c <= 0x7E; })) {
        std::string quoted = "'";
        for (const char c : trimmed) {
            quoted += c;
            // Inside YAML single quotes an apostrophe is written twice, so KN'SB becomes 'KN''SB'.
            // Nothing else needs escaping there.
            if (c == '\'') quoted += '\'';
        }
        return quoted + "'";
    }
    const auto characters = tavix_core::text::code_points(trimmed);
    // The name has to be UTF-8 by now. This is thrown, not returned as a failure, and merge does
    // not catch it.
    if (!characters) throw tavix_core::ProgramFault("a propellant name that is not UTF-8 reached the openMotor entry");
    std::string quoted = "\"";
    for (const char32_t code : *characters) {
        // The table is asked before the printable range, because the double quote and the
        // backslash are printable and would otherwise go out unescaped.
        const auto* letter = std::find_if(std::begin(LETTER_ESCAPES), std::end(LETTER_ESCAPES),
                                          [code](const auto& escape) { return escape.first == code; });
        if (letter != std::end(LETTER_ESCAPES)) {
            quoted += {'\\', letter->second};
        } else if (code >= 0x20 && code <= 0x7E) {
            quoted += static_cast<char>(code);
        } else {
            quoted += code_escape(code);
        }
    }
    return quoted + "\"";
}

// The library's version, when it names one as a list of numbers (openMotor writes a tagged tuple).
std::optional<std::tuple<double, double, double>> version(const YAML::Node& document) {
    const YAML::Node found = member(document, "version");
    // A library without a version, or with one of another shape, yields nothing here and is not
    // treated as an old one by read_names.
    if (!found.IsDefined() || !found.IsSequence() || found.size() != 3) return std::nullopt;
    const auto major = number(found[0]);
    const auto minor = number(found[1]);
    const auto patch = number(found[2]);
    if (!major || !minor || !patch) return std::nullopt;
    return std::tuple{*major, *minor, *patch};
}

// The names keep the order of the list; merge relies on that to pair the name at an index with the
// list item at the same index.
Result<std::vector<std::string>> read_names(const YAML::Node& document) {
    const std::string format(NOT_IN_FORMAT);
    if (!document.IsDefined() || !document.IsMap()) return fail(format);
    // Libraries before 0.4.0 are converted by openMotor on loading, and that conversion fails.
    if (const auto written = version(document); written && *written < std::tuple{0.0, 4.0, 0.0}) return fail(format);
    const YAML::Node data = member(document, "data");
    if (!data.IsDefined() || !data.IsSequence()) return fail(format);
    std::vector<std::string> found;
    for (std::size_t index = 0; index < data.size(); ++index) {
        const auto name = name_text(member(data[index], "name"));
        // A single entry without a usable name refuses the whole library, since skipping it would
        // shift the indexes of those after it.
        if (!name) return fail(format);
        found.push_back(*name);
    }
    return found;
}

// The lines are held without their line ends, and `ending` is what merge writes behind each of
// them.
struct Lines {
    std::vector<std::string> lines;
    std::string ending;
};

Lines split_lines(std::string_view library) {
    Lines split;
    // One "\r\n" anywhere decides for the whole text, so a library with mixed line ends comes out
    // with "\r\n" throughout.
    split.ending = library.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    std::size_t at = 0;
    while (at < library.size()) {
        std::size_t end = library.find('\n', at);
        // The last line may lack a line feed. When there is one, the loop ends without adding an
        // empty line after it.
        if (end == std::string_view::npos) {
            split.lines.emplace_back(library.substr(at));
            break;
        }
        std::string_view line = library.substr(at, end - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        split.lines.emplace_back(line);
        at = end + 1;
    }
    return split;
}

bool blank(std::string_view line) {
    return tavix_core::text::trim(line).empty();
}

// Leading white space stays, so an indented "  data:" inside an entry is not mistaken for the key
// in the first column.
std::string_view without_trailing_space(std::string_view line) {
    const auto trimmed = tavix_core::text::trim(line);
    if (trimmed.empty()) return line.substr(0, 0);
    return line.substr(0, static_cast<std::size_t>(trimmed.data() - line.data()) + trimmed.size());
}

// "data: []", the empty list in flow style, with any spaces PyYAML or a person put around its brackets.
bool empty_list_line(std::string_view line) {
    if (!line.starts_with("data:")) return false;
    const std::string_view value = tavix_core::text::trim(line.substr(5));
    // The two lengths below cannot underflow: beginning with "[" and ending with "]" takes at
    // least two characters.
    return value.starts_with('[') && value.ends_with(']') &&
           tavix_core::text::trim(value.substr(1, value.size() - 2)).empty();
}

}  // namespace

// Returns the first failure. The plain checks on a and n come before a_si is computed from them,
// and the limits are tested in the units that entry_lines writes.
Result<void> Propellant::validate() const {
    namespace text = tavix_core::text;
    if (text::trim(name).empty()) {
        return fail("Give the recipe a name on the Formulation page first; openMotor lists propellants by name.");
    }
    // The entry gives the name a single line of its own, and merge works on whole lines.
    if (name.find_first_of("\r\n") != std::string::npos) return fail("The recipe name must be a single line.");
    const auto characters = text::code_points(name);
    if (characters) {
        for (const char32_t code : *characters) {
            if (unreadable_character(code)) return fail("The recipe name contains a character openMotor cannot read.");
        }
    }
    if (!(std::isfinite(density_g_cc) && density_g_cc > 0))
        return fail("The recipe has no density, which openMotor needs.");
    // Zero is refused here, because the entry needs a real burn rate.
    if (!(std::isfinite(a) && a > 0) || !std::isfinite(n)) {
        return fail("openMotor needs a burn rate. Fit one on the Burn Rate page first.");
    }
    if (std::fabs(n) >= 0.99) return fail("openMotor accepts a burn rate exponent between -0.99 and 0.99.");
    if (!(std::isfinite(gamma) && gamma > 1)) return fail("The ratio of specific heats must be above 1.");
    if (!(std::isfinite(chamber_t_k) && chamber_t_k > 1) || !(std::isfinite(molar_mass) && molar_mass > 0)) {
        return fail(
            "The recipe has no usable chamber temperature or molar mass. Solve it on the Formulation page first.");
    }
    if (molar_mass >= 100) return fail("openMotor accepts an exhaust molar mass below 100 g/mol.");
    // The lowest pressure may be 0, but equal ends are no range.
    if (!std::isfinite(min_pressure_psi) || !std::isfinite(max_pressure_psi) || min_pressure_psi < 0 ||
        !(min_pressure_psi < max_pressure_psi)) {
        return fail("The burn rate needs a pressure range, lowest below highest.");
    }
    // The limits apply to the converted coefficient, not to `a` as entered. The negated test also
    // refuses a result that is not a number.
    const double coefficient = a_si();
    if (!(coefficient >= 1e-8 && coefficient <= 2)) {
        return fail("The burn rate coefficient is outside the range openMotor accepts.");
    }
    // 7e7 Pa is about 10,150 psi.
    if (max_pressure_psi * PA_PER_PSI > MAX_TAB_PRESSURE_PA) {
        return fail("The highest pressure is above the 70 MPa openMotor accepts.");
    }
    // openMotor drops a value outside its range without a word, and would then use its own default.
    const auto ignored = [](std::string_view what) {
        return "openMotor would ignore the " + std::string(what) + " sent: it is outside the range openMotor accepts.";
    };
    if (gamma > 10) return fail(ignored("ratio of specific heats"));
    if (chamber_t_k > 10000) return fail(ignored("combustion temperature"));
    // The entry carries kg/m³, so 1.8 g/cm³ is tested as 1800.
    if (density_g_cc * 1000 < 1 || density_g_cc * 1000 > 10000) return fail(ignored("density"));
    if (molar_mass < 1e-6) return fail(ignored("molar mass"));
    return ok();
}

// Moves r = a·Pⁿ from in/s and psi to m/s and Pa. The pressure factor sits under the exponent, so
// it is divided out as PA_PER_PSI to the power n: a = 0.03 with n = 0.3 gives about 5.4e-5.
double Propellant::a_si() const {
    return a * METRES_PER_INCH / std::pow(PA_PER_PSI, n);
}

// The indentation matters to merge: only the first line begins with "- " in the first column, and
// the others begin with a space, so they are read as belonging to it. The lines carry no line
// ends, and the whole burn rate goes into a single tab. Values are converted here to kg/m³ and Pa.
std::vector<std::string> Propellant::entry_lines() const {
    return {
        "- density: " + float_text(density_g_cc * 1000),
        "  name: " + quoted_name(name),
        "  tabs:",
        "  - a: " + float_text(a_si()),
        "    k: " + float_text(gamma),
        "    m: " + float_text(molar_mass),
        "    maxPressure: " + float_text(max_pressure_psi * PA_PER_PSI),
        "    minPressure: " + float_text(min_pressure_psi * PA_PER_PSI),
        "    n: " + float_text(n),
        "    t: " + float_text(chamber_t_k),
    };
}

// Every key is required, and the unit stands in the key where it matters; the conversion waits
// until entry_lines.
void fields(auto& each, json::Of<Propellant> auto& propellant) {
    each.record("Propellant");
    each.required("name", propellant.name, json::text_field);
    each.required("density_g_cc", propellant.density_g_cc, json::number_field);
    each.required("a", propellant.a, json::number_field);
    each.required("n", propellant.n, json::number_field);
    each.required("gamma", propellant.gamma, json::number_field);
    each.required("chamber_t_k", propellant.chamber_t_k, json::number_field);
    each.required("molar_mass", propellant.molar_mass, json::number_field);
    each.required("min_pressure_psi", propellant.min_pressure_psi, json::number_field);
    each.required("max_pressure_psi", propellant.max_pressure_psi, json::number_field);
}

tavix_core::Result<Propellant> read_propellant(const json::Node& node) {
    return json::read_record<Propellant>(node);
}

Result<std::vector<std::string>> names(std::string_view library) {
    // yaml-cpp throws on malformed text, and merge calls this on its own output too, so an
    // exception has to become a plain failure.
    try {
        return read_names(YAML::Load(std::string(library)));
    } catch (...) {
        return fail(std::string(NOT_IN_FORMAT));
    }
}

bool same_name(std::string_view a, std::string_view b) {
    return tavix_core::text::equal_ignoring_ascii_case(tavix_core::text::trim(a), tavix_core::text::trim(b));
}

// The text is edited by lines while its meaning comes from the YAML parser, and the two views have
// to agree before and after the edit. Any disagreement returns NOT_IN_FORMAT and no text.
Result<Merged> merge(std::string_view library, const Propellant& propellant) {
    const auto format = fail(std::string(NOT_IN_FORMAT));
    auto before = names(library);
    if (!before) return std::move(before).error();
    const auto& old_names = *before;

    auto [lines, ending] = split_lines(library);
    std::size_t data_line = 0;
    // Looks for the key in the first column with nothing behind it, or with an empty list.
    while (data_line < lines.size() && without_trailing_space(lines[data_line]) != "data:" &&
           !empty_list_line(lines[data_line])) {
        ++data_line;
    }
    // A list that YAML accepts but that is written inline, such as "data: [{name: x}]", ends here,
    // because there are no item lines to edit.
    if (data_line == lines.size()) return format;
    // openMotor writes the list it emptied as "data: []"; the first entry opens it as a block list.
    if (empty_list_line(lines[data_line])) {
        // The parser has to see an empty list as well; otherwise this line is not the key it read.
        if (!old_names.empty()) return format;
        lines[data_line] = "data:";
    }
    // The list block: items start with "- " in the first column; indented and blank lines belong to the
    // item above; any other line ends the block.
    std::vector<std::size_t> starts;
    std::size_t block_end = data_line + 1;
    for (; block_end < lines.size(); ++block_end) {
        const std::string& line = lines[block_end];
        // The index of this line in `starts` has to match the index of the name in old_names.
        if (line.starts_with("- ")) {
            starts.push_back(block_end);
        } else if (!line.starts_with(' ') && !blank(line)) {
            // An unindented line such as "version:" is the next key, so block_end stays on it.
            break;
        }
    }
    // Differing counts mean that some "- " line was no item, or that some item is written in
    // another way. Replacing by index could then remove the wrong lines.
    if (starts.size() != old_names.size()) return format;

    const std::vector<std::string> entry = propellant.entry_lines();
    // Equal to the number of names as long as no match is found. With duplicates, the first one is
    // replaced.
    std::size_t first = old_names.size();
    for (std::size_t index = 0; index < old_names.size(); ++index) {
        if (same_name(old_names[index], propellant.name)) {
            first = index;
            break;
        }
    }
    const bool replaced = first < old_names.size();
    std::vector<std::string> merged(lines.begin(), lines.end());
    if (replaced) {
        const std::size_t from = starts[first];
        // The old entry runs to the next item, or to the end of the block for the last one. All
        // its lines go, so further tabs it held are not kept.
        const std::size_t to = first + 1 < starts.size() ? starts[first + 1] : block_end;
        merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(from),
                     merged.begin() + static_cast<std::ptrdiff_t>(to));
        merged.insert(merged.begin() + static_cast<std::ptrdiff_t>(from), entry.begin(), entry.end());
    } else {
        // Behind the last item and any blank lines after it, but before the next key.
        merged.insert(merged.begin() + static_cast<std::ptrdiff_t>(block_end), entry.begin(), entry.end());
    }
    std::string text;
    // Each line gets the ending, so the text closes with a line end even where the library did
    // not.
    for (const auto& line : merged) text += line + ending;

    auto after = names(text);
    if (!after) return format;
    const auto& new_names = *after;
    // From three entries, adding has to give four and replacing has to leave three.
    const bool counted = new_names.size() == old_names.size() + (replaced ? 0 : 1);
    bool present = false;
    for (const auto& name : new_names) present = present || same_name(name, propellant.name);
    if (!counted || !present) return format;
    return Merged{std::move(text), replaced};
}

// Writes a finite number so that it always holds a point, in plain digits from 1e-4 up to 1e16 and
// with an exponent outside that. PyYAML takes the exponent form for a number only when the
// mantissa has a point and the exponent a sign; otherwise it reads text.
std::string float_text(double value) {
    // The shortest digits that read back as the value, and their decimal exponent.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
    const std::size_t e = scientific.find('e');
    std::string digits(scientific.substr(0, e));
    // Only the significant digits remain, and the exponent says where the point goes: 1800 comes
    // as "1.8e+03" and leaves "18" and 3.
    std::erase(digits, '.');
    const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
    const std::string sign = std::signbit(value) ? "-" : "";
    const double magnitude = std::fabs(value);
    if (magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
        std::string whole;
        std::string fraction;
        if (exponent >= 0) {
            // How many digits stand before the point. For 1800 that is 4, so "18" is filled up to
            // "1800"; for 28.5 it is 2, which splits "285" into "28" and "5".
            const auto point = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= point) {
                whole = digits + std::string(point - digits.size(), '0');
            } else {
                whole = digits.substr(0, point);
                fraction = digits.substr(point);
            }
        } else {
            whole = "0";
            // 0.035 has the digits "35" and the exponent -2, so one zero goes in front and the
            // result is "0.035".
            fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        }
        // Whole numbers get ".0", and a negative zero keeps its sign.
        return sign + whole + "." + (fraction.empty() ? "0" : fraction);
    }
    // A single digit gets a zero behind the point as well: 0.00001 is written "1.0e-5".
    const std::string mantissa = digits.substr(0, 1) + "." + (digits.size() > 1 ? digits.substr(1) : "0");
    return sign + mantissa + "e" + (exponent < 0 ? "-" : "+") + std::to_string(std::abs(exponent));
}

// Failures that read_motor returns keep their own sentence; only exceptions are turned into the
// general one.
Result<OpenMotorImport> firing(std::string_view text) {
    // A shared file may be anything: every failure of the reader, its nesting guard and its conversions
    // included, means the file is not a motor.
    try {
        const YAML::Node document = YAML::Load(std::string(text));
        return read_motor(document);
    } catch (...) {
        return fail(std::string(NOT_A_MOTOR));
    }
}

std::string import_label(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    // Only the last extension goes: "motor.v2.ric" gives "motor.v2". A name whose only dot comes
    // first, such as ".ric", is kept whole, since nothing would be left of it.
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    return library::display_text(stem);
}

// to_json converts through this listing, so a new member needs a line here to reach the output.
void fields(auto& each, json::Of<OpenMotorImport> auto& firing) {
    each.record("OpenMotorImport");
    each.required("label", firing.label, json::text_field);
    each.required("od_in", firing.od_in, json::f64_field);
    each.required("core_in", firing.core_in, json::f64_field);
    each.required("length_in", firing.length_in, json::f64_field);
    each.required("count", firing.count, json::f64_field);
    each.required("throat_in", firing.throat_in, json::f64_field);
    each.required("end_burner", firing.end_burner, json::boolean_field);
    each.required("propellant", firing.propellant, json::text_field);
}

json::Value to_json(const OpenMotorImport& firing) {
    return json::to_value(firing);
}

}  // namespace ombrel_lib::openmotor
