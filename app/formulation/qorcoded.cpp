#include "app/formulation/qorcoded.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "app/formulation/custom_store.hpp"
#include "app/formulation/formula.hpp"
#include "app/formulation/solve_request.hpp"
#include "tavix_core/constants.hpp"
#include "tavix_core/elements.hpp"
#include "tavix_core/text.hpp"
#include "tavix_data/ingredients.hpp"
#include "tavix_data/qorcoded.hpp"

namespace ombrel_lib {
namespace {

using tavix_core::ingredient::Ingredient;
namespace text = tavix_core::text;

using tavix_core::constants::G_CC_PER_LB_IN3;
constexpr std::string_view IMPORTED_SUFFIX = " (imported)";
constexpr std::size_t ELEMENT_GROUPS = 6;
constexpr std::size_t NAME_COLUMNS = 30;
constexpr std::size_t NUMBER_COLUMNS = 5;
constexpr std::size_t HEAT_COLUMNS = 5;
constexpr std::size_t DENSITY_COLUMNS = 6;
constexpr double MOST_ATOMS = 999.0;
// Stands for a byte of the file that is not UTF-8 while its columns are read: one byte, like the one it
// replaces, so the fields after it keep their columns. Names and warnings then show U+FFFD for it.
constexpr char NOT_UTF8 = '\x1A';
constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// ---- Import ----

// Whether a stored ingredient and one read from a file describe the same substance: the same elements
// with the same counts, heats of formation within 0.5 cal/g and densities within 0.001 g/cc.
bool same_data(const Ingredient& stored, const Ingredient& read) {
    if (stored.formula.size() != read.formula.size()) return false;
    for (const auto& [element, count] : stored.formula) {
        const bool matched = std::ranges::any_of(read.formula, [&](const auto& pair) {
            return pair.first == element && std::abs(pair.second - count) < 1e-9;
        });
        if (!matched) return false;
    }
    return std::abs(stored.dhf_cal_g - read.dhf_cal_g) < 0.5 &&
           std::abs(stored.density_g_cc - read.density_g_cc) < 0.001;
}

std::string_view symbol_of(std::size_t element) {
    return tavix_core::elements::ELEMENT_TABLE[element].symbol;
}

// Whether a record read from the file can become a custom ingredient; why not when it cannot.
tavix_core::Result<void> usable(const Ingredient& record) {
    const auto placeholder = [](const auto& pair) {
        return std::ranges::any_of(symbol_of(pair.first), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (std::ranges::any_of(record.formula, placeholder)) {
        return tavix_core::fail(record.name + ": uses a placeholder element");
    }
    // A negative count would take atoms away from the recipe's element totals. A fractional one is a
    // formula like any other (an average formula, a cut): the reader keeps it and the engine solves it.
    for (const auto& [element, count] : record.formula) {
        if (!(count > 0.0 && std::isfinite(count))) {
            return tavix_core::fail(fmt::format("{}: the atom count of {} ({}) is not above zero", record.name,
                                                symbol_of(element), text::shortest(count)));
        }
    }
    // The store's file writes a number that is not finite as null, and would then not read back.
    if (!std::isfinite(record.dhf_cal_g) || !std::isfinite(record.density_g_cc)) {
        return tavix_core::fail(record.name + ": its heat of formation or density is not a finite number");
    }
    return tavix_core::ok();
}

// Rounded to four decimals, halves away from zero.
double four_decimals(double value) {
    return std::round(value * 10000.0) / 10000.0;
}

// Names folded to ASCII lower case, for the look-ups of an import: without them a large file is
// compared name by name with a list that grows as it is read.
using NameIndex = std::unordered_map<std::string, std::vector<std::size_t>>;

// Where a record's name is already taken: the built-in ingredients, the store before this import, and the
// records this import adds.
struct Namesakes {
    const std::vector<Ingredient>& builtin;
    const NameIndex& builtin_names;
    const CustomFile& file;
    NameIndex stored_names;
    std::vector<CustomRecord> added;
    NameIndex added_names;
};

// Counts one record in the report, or keeps it among the added ones when it is new.
void import_record(const Ingredient& record, Namesakes& names, ImportReport& report) {
    if (auto checked = usable(record); !checked) {
        report.skipped.push_back(std::move(checked.error().message));
        return;
    }
    std::string name = record.name;
    bool builtin_namesake = false;
    if (const auto found = names.builtin_names.find(text::lower_ascii(record.name));
        found != names.builtin_names.end()) {
        for (const std::size_t index : found->second) {
            if (same_data(names.builtin[index], record)) {
                ++report.already_present;
                return;
            }
        }
        builtin_namesake = true;
    }
    if (builtin_namesake) name += IMPORTED_SUFFIX;

    const std::string folded = text::lower_ascii(name);
    const CustomRecord* namesake = nullptr;
    if (const auto stored = names.stored_names.find(folded); stored != names.stored_names.end()) {
        namesake = &names.file.items[stored->second.front()];
    } else if (const auto earlier = names.added_names.find(folded); earlier != names.added_names.end()) {
        namesake = &names.added[earlier->second.front()];
    }
    if (namesake) {
        const auto converted = custom_to_ingredient(*namesake);
        if (converted && same_data(*converted, record)) {
            ++report.already_present;
        } else {
            report.skipped.push_back(name + ": you already have a different ingredient with this name");
        }
        return;
    }

    if (builtin_namesake) report.renamed.push_back(name);
    names.added_names[folded].push_back(names.added.size());
    names.added.push_back(CustomRecord{0, std::move(name), formula_text(record.formula), record.dhf_cal_g,
                                       four_decimals(record.density_g_cc),
                                       std::string(tavix_core::ingredient::to_text(record.category))});
}

void show_replacements(std::string& text) {
    for (std::size_t at = text.find(NOT_UTF8); at != std::string::npos; at = text.find(NOT_UTF8, at)) {
        text.replace(at, 1, REPLACEMENT_CHARACTER);
        at += REPLACEMENT_CHARACTER.size();
    }
}

// ---- Records ----

tavix_core::Error does_not_fit(std::string_view reason) {
    return tavix_core::Error(fmt::format("Cannot be written in QORCODED format: {}.", reason));
}

tavix_core::Error does_not_fit_elements(std::string_view reason) {
    return tavix_core::Error(fmt::format(
        "Cannot be written in QORCODED format: {}. The format allows at most 6 elements and whole-number atom "
        "counts.",
        reason));
}

// The bytes of the name's first 30 characters: what its columns hold.
std::string_view written_name(std::string_view name) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < name.size(); ++at) {
        const bool starts_character = (static_cast<unsigned char>(name[at]) & 0xC0) != 0x80;
        if (starts_character && ++characters > NAME_COLUMNS) return name.substr(0, at);
    }
    return name;
}

// Why a name cannot stand in its columns: any character but plain ASCII takes more than one column, and
// a line break would end the record.
std::optional<std::string_view> name_problem(std::string_view written) {
    for (const char c : written) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) return "the name holds characters outside plain ASCII";
        if (byte < 0x20 || byte == 0x7F) return "the name holds a line break or another control character";
    }
    return std::nullopt;
}

// Appends one record, or answers why the ingredient does not fit the columns.
tavix_core::Result<void> append_record(std::string& out, std::size_t number, const Ingredient& ingredient) {
    const std::string upper_name = text::upper_ascii(ingredient.name);
    if (ingredient.formula.size() > ELEMENT_GROUPS) return does_not_fit_elements(upper_name + ": more than 6 elements");
    std::string groups;
    for (const auto& [element, count] : ingredient.formula) {
        if (!(std::floor(count) == count && count <= MOST_ATOMS)) {
            return does_not_fit_elements(upper_name + ": non-integer atom count");
        }
        if (count < 1.0) return does_not_fit(upper_name + ": an atom count below 1");
        groups += fmt::format("{:>3}{:<2}", static_cast<int>(count), symbol_of(element));
    }
    for (std::size_t group = ingredient.formula.size(); group < ELEMENT_GROUPS; ++group) groups += "  0  ";

    const std::string_view name = written_name(ingredient.name);
    if (const auto reason = name_problem(name)) return does_not_fit(fmt::format("{}: {}", upper_name, *reason));

    // Halves go to the even neighbour; a value that rounds to zero from below keeps its sign ("-0").
    const double heat = std::nearbyint(ingredient.dhf_cal_g);
    const std::string heat_text = std::isfinite(heat) ? fmt::format("{:.0f}", heat) : text::shortest(heat);
    if (!std::isfinite(heat) || heat_text.size() > HEAT_COLUMNS) {
        return does_not_fit(fmt::format("{}: a heat of formation of {} cal/g does not fit in {} columns", upper_name,
                                        heat_text, HEAT_COLUMNS));
    }

    const double pounds_per_cubic_inch = ingredient.density_g_cc / G_CC_PER_LB_IN3;
    std::string density_text = "0";
    if (pounds_per_cubic_inch > 0.0) {
        density_text = text::fixed(pounds_per_cubic_inch, 4);
        density_text.erase(0, density_text.find_first_not_of('0'));
    }
    if (density_text.size() > DENSITY_COLUMNS) {
        return does_not_fit(fmt::format("{}: a density of {} g/cc does not fit in {} columns", upper_name,
                                        text::shortest(ingredient.density_g_cc), DENSITY_COLUMNS));
    }

    out += fmt::format("    {:>{}}{:<{}}{}{:>{}}{:>{}}]\r\n", number, NUMBER_COLUMNS, text::upper_ascii(name),
                       NAME_COLUMNS, groups, heat_text, HEAT_COLUMNS, density_text, DENSITY_COLUMNS);
    return tavix_core::ok();
}

}  // namespace

tavix_core::json::Value report_json(const ImportReport& report) {
    return tavix_core::json::Value{{"added", report.added},
                                   {"already_present", report.already_present},
                                   {"renamed", report.renamed},
                                   {"skipped", report.skipped}};
}

tavix_core::Result<ImportReport> import_qorcoded_bytes(AppState& state, std::string_view bytes) {
    auto parsed = tavix_data::qorcoded::parse(text::with_stand_in(bytes, NOT_UTF8));
    for (auto& record : parsed.ingredients) show_replacements(record.name);
    for (auto& warning : parsed.warnings) show_replacements(warning);
    if (parsed.ingredients.empty()) {
        return tavix_core::fail("No ingredient records were found. The file must be in QORCODED.DAF format.");
    }
    // Built, if need be, before the store's lock is taken.
    const auto& builtin = tavix_data::builtin_ingredients();
    NameIndex builtin_names;
    for (std::size_t index = 0; index < builtin.size(); ++index) {
        builtin_names[text::lower_ascii(builtin[index].name)].push_back(index);
    }
    auto turn = begin_custom_change(state);
    if (!turn) return std::move(turn.error());
    CustomFile before = current_store(state);
    ImportReport report;
    state.change_custom([&](CustomFile& file) {
        Namesakes names{builtin, builtin_names, file, {}, {}, {}};
        for (std::size_t index = 0; index < file.items.size(); ++index) {
            names.stored_names[text::lower_ascii(file.items[index].name)].push_back(index);
        }
        for (const auto& record : parsed.ingredients) import_record(record, names, report);
        report.added = names.added.size();
        for (auto& record : names.added) {
            record.id = FIRST_CUSTOM_ID + file.next_id;
            ++file.next_id;
            file.items.push_back(std::move(record));
        }
    });
    std::ranges::move(parsed.warnings, std::back_inserter(report.skipped));
    if (auto persisted = persist_or_undo(state, std::move(before), "None of the file's ingredients is saved yet.");
        !persisted) {
        return std::move(persisted.error());
    }
    return report;
}

tavix_core::Result<QorcodedRecords> qorcoded_records(const AppState& state, std::span<const std::uint64_t> ids) {
    std::vector<Ingredient> ingredients;
    ingredients.reserve(ids.size());
    for (const auto id : ids) {
        auto resolved = resolve(state, id);
        if (!resolved) return std::move(resolved.error());
        ingredients.push_back(std::move(*resolved));
    }
    if (ingredients.empty()) return tavix_core::fail("The recipe has no ingredients to export.");
    // The running number has five columns.
    if (ingredients.size() > 99'999) return does_not_fit("more than 99999 ingredients");
    QorcodedRecords records;
    for (std::size_t index = 0; index < ingredients.size(); ++index) {
        if (auto appended = append_record(records.text, index + 1, ingredients[index]); !appended)
            return appended.error();
    }
    return records;
}

}  // namespace ombrel_lib
