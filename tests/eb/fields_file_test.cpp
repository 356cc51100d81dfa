/*
 * Checks the erosive-burning field registry in two forms: the copy built into the library and the
 * file that a shared folder may hold. The built-in copy is compared field by field with a table of
 * flattened texts, which `joined`, `figure`, `pair` and `bands` produce from the real members. The
 * file tests use the `SharedFolder` fixture: `write` puts bytes in place, `read` asks
 * `read_fields`, and the answer holds the built-in copy as a draft, the file's registry, or an
 * error text. The last test sends registries through JSON and back and expects the same record.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavix_eb/fields.hpp"

namespace {

namespace json = tavix_core::json;
namespace fs = std::filesystem;
using namespace tavix_eb::fields;

// A shared folder of its own for each test, removed afterwards.
class SharedFolder : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests and simultaneous runs out of each other's
        // folders. Process ids are used again in time, so leftovers under the same name are
        // removed before the folder is created.
        folder = fs::temp_directory_path() / ("eb-fields-" + std::to_string(::getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        // The overloads with an error code report a file system error there instead of throwing,
        // so a missing registry file is no failure here. Access is given back first because a test
        // may stop after taking it away.
        std::error_code ignored;
        fs::permissions(folder / REGISTRY_FILE, fs::perms::owner_all, ignored);
        fs::remove_all(folder, ignored);
    }
    void write(std::string_view bytes) const {
        // Binary mode keeps the bytes as given, and opening truncates what an earlier case wrote.
        // The stream closes when the function returns, so a `read` that follows finds the whole
        // text.
        std::ofstream out(folder / REGISTRY_FILE, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    FieldRegistryState read() const { return read_fields(folder); }

    fs::path folder;
};

// Flattens a list so that it compares with one table cell: {"Pa", "MPa"} becomes "Pa, MPa" and an
// empty list "". The order of the items therefore counts.
std::string joined(const std::vector<std::string>& list) {
    std::string text;
    for (const auto& item : list) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// A number of the copy as the tables write it ("%g"); every number the copy holds is written as a float.
std::string figure(const json::Value& number) {
    // The kind is checked here because the text cannot show it: `%g` prints 800.0 as "800", just
    // like a whole number.
    EXPECT_TRUE(number.is_number_float()) << json::dump(number);
    std::array<char, 32> buffer{};
    // `%g` keeps six significant digits and drops trailing zeros: 0.00011 stays "0.00011" and
    // 0.00005 becomes "5e-05", the forms the table uses.
    std::snprintf(buffer.data(), buffer.size(), "%g", number.get<double>());
    return buffer.data();
}

// A range of 800.0 and 2500.0 gives "800..2500". The function returns a value, so it can use
// EXPECT but not ASSERT.
std::string pair(const std::optional<json::Value>& plausible) {
    if (!plausible) return "";
    EXPECT_EQ(plausible->size(), 2u);
    return figure(plausible->at(0)) + ".." + figure(plausible->at(1));
}

// A class band as "class low..high" with " default d" when it states one.
std::string bands(const json::Value& typical) {
    std::string text;
    for (const auto& band : typical) {
        if (!text.empty()) text += "; ";
        text += band["class"].get<std::string>() + " " + figure(band["low"]) + ".." + figure(band["high"]);
        if (band.contains("class_default")) text += " default " + figure(band["class_default"]);
    }
    return text;
}

// The table fills this by position, and most members have the same type, so two swapped texts
// would still compile; keep the order here and in the rows in step. The views point at string
// literals, which live as long as the program.
struct Expected {
    std::string_view key, label, symbol, unit_si, display_units, role, app, screen, field;
    Physical physical;
    std::string_view plausible;  // "low..high", "" when absent
    std::string_view typical;
    bool guidance;
    std::string_view acceptable, estimators, derived_from, help_id, figures;
};

constexpr std::string_view FORMULATION = "Formulation › Erosive Burning";
constexpr std::string_view PROPERTIES = "Propellant properties for this model";
constexpr std::string_view BY_PERSON = "computed, measured, literature";
constexpr std::string_view ALL_FOUR = "measured, fitted, computed, literature";
constexpr std::string_view AT_PREDICTION = "fields/computed-at-prediction";
// The bound is exclusive, so a field that may be zero cannot use 0 as its lower limit. Zero is
// greater than -1e-300, while a negative number of ordinary size is not.
constexpr double ZERO_ALLOWED = -1e-300;

// Bounds by the members the copy uses: exclusive numbers and the keys of other fields.
Physical bounds(std::optional<double> min_exclusive, std::optional<double> max_exclusive = std::nullopt,
                std::optional<std::string> min_exclusive_ref = std::nullopt,
                std::optional<std::string> max_exclusive_ref = std::nullopt) {
    // A bound is a number or the key of another field. The temperatures use keys from both sides:
    // T_surface lies above T_initial and below T_flame, and those two name T_surface in return.
    // Arguments left out before a later one must be passed as nullopt.
    Physical physical;
    physical.min_exclusive = min_exclusive;
    physical.max_exclusive = max_exclusive;
    physical.min_exclusive_ref = std::move(min_exclusive_ref);
    physical.max_exclusive_ref = std::move(max_exclusive_ref);
    return physical;
}

Physical above(double bound) {
    return bounds(bound);
}

TEST(BuiltInRegistry, HoldsTheTwentyTwoFieldsInOrderWithTheirPublishedMembers) {
    // Rows are compared by index, so their order is part of the test. G is at index 16, which the
    // check of the written text at the end relies on.
    const std::vector<Expected> table = {
        {"rho_p", "Propellant density", "ρp", "kg/m3", "kg/m3, g/cm3, lb/in3", "base", "Ombrel", FORMULATION,
         "Base › Propellant density", above(0), "800..2500", "ap_composite 1600..1850; kn_sugar 1750..1890", true,
         ALL_FOUR, "theoretical_95pc", "", "fields/rho_p", "F11"},
        {"burn_rate_law", "Burn-rate law", "a, n", "mm/s at p_ref, with n dimensionless", "mm/s, in/s", "base",
         "Ombrel", "Burn Rate", "Fit a and n from firings, or Enter points manually", bounds(0.0, 1.0), "0.05..0.9",
         "ap_composite 0.2..0.6; kn_sugar 0.2..0.6", true, "fitted, measured", "", "", "fields/burn_rate_law",
         "F4, F5"},
        {"cstar", "Characteristic velocity", "c*", "m/s", "m/s, ft/s", "base", "Ombrel", FORMULATION,
         "Base › Characteristic velocity", above(0), "300..2500", "ap_composite 1400..1600; kn_sugar 850..950", true,
         BY_PERSON, "", "", "fields/cstar", ""},
        {"T_flame", "Flame temperature", "T_f", "K", "K, °C, °F", "propellant", "Ombrel", FORMULATION, PROPERTIES,
         bounds(0.0, std::nullopt, "T_surface"), "800..4500", "ap_composite 2300..3600; kn_sugar 1500..1750", true,
         BY_PERSON, "", "", "fields/T_flame", ""},
        {"cp_gas", "Gas specific heat", "cp", "J/(kg K)", "J/(kg K), cal/(g K)", "propellant", "Ombrel", FORMULATION,
         PROPERTIES, above(0), "500..5000", "ap_composite 1500..2600; kn_sugar 1500..2600", true, BY_PERSON, "", "",
         "fields/cp_gas", ""},
        {"mu_gas", "Gas viscosity at chamber temperature", "μ", "Pa s", "Pa s, cP", "propellant", "Ombrel", FORMULATION,
         PROPERTIES, above(0), "1e-05..0.0005", "ap_composite 5e-05..0.00011; kn_sugar 5e-05..0.00011", true, BY_PERSON,
         "power_law_appendix_a", "", "fields/mu_gas", ""},
        {"Pr", "Prandtl number", "Pr", "-", "-", "propellant", "Ombrel", FORMULATION, PROPERTIES, above(0), "0.3..1.5",
         "ap_composite 0.6..0.9; kn_sugar 0.6..0.9", true, BY_PERSON, "eucken", "", "fields/Pr", ""},
        {"lambda_gas", "Gas thermal conductivity", "λ", "W/(m K)", "W/(m K)", "derived", "Ombrel", FORMULATION,
         PROPERTIES, above(0), "0.01..2", "ap_composite 0.1..0.5; kn_sugar 0.1..0.5", true, BY_PERSON, "mu_cp_over_pr",
         "mu_gas, cp_gas, Pr", "fields/lambda_gas", ""},
        {"M_gas_kg_per_kmol", "Gas molar mass", "M", "kg/kmol", "kg/kmol, g/mol", "propellant", "Ombrel", FORMULATION,
         PROPERTIES, above(0), "10..60", "ap_composite 18..45; kn_sugar 18..45", true, BY_PERSON, "", "",
         "fields/M_gas_kg_per_kmol", ""},
        {"gamma", "Ratio of specific heats", "γ", "-", "-", "propellant", "Ombrel", FORMULATION, PROPERTIES, above(1),
         "1.05..1.67", "", true, BY_PERSON, "", "", "fields/gamma", ""},
        {"T_surface", "Burning-surface temperature", "T_s", "K", "K, °C, °F", "propellant", "Ombrel", FORMULATION,
         "Solid thermal properties › Burning-surface temperature",
         bounds(std::nullopt, std::nullopt, "T_initial", "T_flame"), "400..1500",
         "ap_composite 800..1100 default 1000; kn_sugar 600..900 default 700", true, "measured, literature",
         "class_default", "", "fields/T_surface", ""},
        {"c_solid", "Solid propellant specific heat", "c_s", "J/(kg K)", "J/(kg K), cal/(g K)", "propellant", "Ombrel",
         FORMULATION, "Solid thermal properties › Solid specific heat", above(0), "500..3000",
         "ap_composite 1100..1500; kn_sugar 1000..1250", true, ALL_FOUR, "ingredient_mass_weighted", "",
         "fields/c_solid", ""},
        {"k_solid", "Solid thermal conductivity", "k_s", "W/(m K)", "W/(m K)", "propellant", "Ombrel", FORMULATION,
         "Solid thermal properties › Solid thermal conductivity", above(0), "0.05..5", "", true, ALL_FOUR, "", "",
         "fields/k_solid", ""},
        {"surface_roughness_m", "Burning-surface roughness", "e", "m", "m, mm, µm", "propellant", "Ombrel", FORMULATION,
         "Solid thermal properties › Burning-surface roughness", above(ZERO_ALLOWED), "0..0.002", "", true, ALL_FOUR,
         "smooth_zero", "", "fields/surface_roughness_m", ""},
        {"particles", "Particle size per ingredient line", "d10, d50, d90", "m", "µm, m", "propellant", "Ombrel",
         "Formulation › Batch Sheet", "Ingredient line › Particle size", above(0), "1e-07..0.002",
         "ap_composite 5e-06..0.0004; kn_sugar 1e-05..0.0002", true, "measured, literature", "", "", "fields/particles",
         "F12"},
        {"T_initial", "Grain temperature at firing", "T_i", "K", "K, °C, °F", "run_condition", "Brakel",
         "Burn › Erosive inputs", "Run conditions › Grain temperature at firing",
         bounds(0.0, std::nullopt, std::nullopt, "T_surface"), "200..350", "ap_composite 270..315; kn_sugar 270..315",
         false, "measured", "burn_law_conditioning, room_temperature", "", "fields/T_initial", ""},
        {"G", "Port mass flux", "G", "kg/(m2 s)", "kg/(m2 s), lb/(in2 s)", "computed_at_prediction", "Brakel", "Burn",
         "Computed at prediction time", above(ZERO_ALLOWED), "", "", false, BY_PERSON, "", "", AT_PREDICTION,
         "F3, F7, F8"},
        {"D_h", "Port hydraulic diameter", "D_h", "m", "m, mm, in", "computed_at_prediction", "Brakel", "Burn",
         "Computed at prediction time", above(0), "", "", false, BY_PERSON, "", "", AT_PREDICTION, "F2"},
        {"P", "Chamber pressure", "P", "Pa", "Pa, MPa, psi", "computed_at_prediction", "Brakel", "Burn",
         "Computed at prediction time", above(0), "", "", false, BY_PERSON, "", "", AT_PREDICTION, ""},
        {"r0", "Base burn rate at the local pressure", "r0", "m/s", "m/s, mm/s, in/s", "computed_at_prediction",
         "Brakel", "Burn", "Computed at prediction time", above(0), "", "", false, BY_PERSON, "", "burn_rate_law, P",
         AT_PREDICTION, ""},
        {"Re", "Port Reynolds number", "Re", "-", "-", "computed_at_prediction", "Brakel", "Burn",
         "Computed at prediction time", above(ZERO_ALLOWED), "", "", false, BY_PERSON, "", "G, D_h, mu_gas",
         AT_PREDICTION, ""},
        {"L_port", "Port length", "L", "m", "m, mm, in", "computed_at_prediction", "Brakel", "Burn",
         "Computed at prediction time", above(0), "", "", false, BY_PERSON, "", "", AT_PREDICTION, ""},
    };
    const FieldRegistry registry = builtin_registry();
    // Stops the test when the counts differ, since the loop indexes `registry.fields` by the
    // table's length.
    ASSERT_EQ(registry.fields.size(), table.size());
    for (std::size_t index = 0; index < table.size(); ++index) {
        const Expected& want = table[index];
        const FieldDef& field = registry.fields[index];
        // Adds the key to a failure message; the same lines run for 22 fields, so a line number
        // alone would not tell which one failed.
        SCOPED_TRACE(std::string(want.key));
        EXPECT_EQ(field.key, want.key);
        EXPECT_EQ(field.label, want.label);
        EXPECT_EQ(field.symbol, want.symbol);
        EXPECT_EQ(field.unit_si, want.unit_si);
        EXPECT_EQ(joined(field.display_units), want.display_units);
        EXPECT_EQ(name(field.role), want.role);
        EXPECT_EQ(field.owner, (Owner{std::string(want.app), std::string(want.screen), std::string(want.field)}));
        EXPECT_EQ(field.limits.physical, want.physical);
        EXPECT_EQ(pair(field.limits.plausible), want.plausible);
        EXPECT_EQ(bands(field.limits.typical_by_class), want.typical);
        // An empty text from `bands` does not prove that the member is an array, so that is
        // checked on its own.
        EXPECT_TRUE(field.limits.typical_by_class.is_array());
        EXPECT_EQ(field.limits.guidance, want.guidance);
        EXPECT_EQ(joined(field.acceptable_for_met), want.acceptable);
        EXPECT_EQ(joined(field.estimators), want.estimators);
        EXPECT_EQ(joined(field.derived_from), want.derived_from);
        EXPECT_EQ(field.help_id, want.help_id);
        EXPECT_EQ(joined(field.figures), want.figures);
        // Members the copy leaves to their defaults.
        EXPECT_TRUE(field.components.empty());
        EXPECT_FALSE(field.optional);
        EXPECT_FALSE(field.default_value);
        EXPECT_FALSE(field.limits.caution_above);
        EXPECT_FALSE(field.limits.warn_when);
        // The table does not repeat this wording; it must be there and must not end in a full
        // stop.
        EXPECT_FALSE(field.sensitivity.empty());
        EXPECT_NE(field.sensitivity.back(), '.');
    }
    EXPECT_EQ(registry.format, "velmora.erosive-fields");
    EXPECT_EQ(registry.version, 1u);
    EXPECT_EQ(registry.generator, "Brakel");
    EXPECT_EQ(registry.status, "");
    EXPECT_TRUE(registry.classes.empty());
    EXPECT_TRUE(registry.notice.starts_with("Brakel's erosive-burning field registry, the companion to eb-methods"));
    EXPECT_TRUE(registry.notice.ends_with("Greek letters in symbols; read it as UTF-8."));

    // The text holds the outer members of the published file, floats written as floats.
    const json::Value text = json::parse_document(builtin_registry_text())->value;
    std::vector<std::string> members;
    // Keys are collected in the order they are met, so the comparison covers the order of the
    // members as well as their names.
    for (const auto& [key, value] : text.items()) members.push_back(key);
    EXPECT_EQ(members, (std::vector<std::string>{"format", "version", "schema", "generator", "notice", "fields"}));
    EXPECT_EQ(text["schema"], "velmora.eb/2");
    EXPECT_TRUE(text["fields"][0]["limits"]["plausible"][0].is_number_float());
    // G has no plausible range, and the text leaves the member out instead of writing null.
    EXPECT_FALSE(text["fields"][16]["limits"].contains("plausible"));
}

TEST_F(SharedFolder, WithoutAReadableFileTheBuiltInCopyAnswersAsADraft) {
    // The built-in copy counts as found, is marked as a draft and names itself in the path. Why
    // the file was passed over is not told, as `error` stays empty. The count of 22 tells this
    // copy from the registries written below, whose field lists are empty.
    const auto builtin = [](const FieldRegistryState& state) {
        return state.found && state.draft && state.registry && state.registry->fields.size() == 22 && !state.error &&
               state.path.find("built into") != std::string::npos;
    };
    EXPECT_TRUE(builtin(read())) << "no file";
    EXPECT_TRUE(builtin(read_fields(folder / "no such folder"))) << "no folder";

    // 0xC3 starts a two-byte character and 0x28, "(", cannot be its second byte, so this is not
    // UTF-8. Such a file gives way to the built-in copy, whereas UTF-8 text that does not parse is
    // reported as an error in the next test.
    write("{\"fields\": [], \"notice\": \"\xC3\x28\"}");
    EXPECT_TRUE(builtin(read())) << "bytes that are not UTF-8";

    fs::remove(folder / REGISTRY_FILE);
    fs::create_directory(folder / REGISTRY_FILE);
    EXPECT_TRUE(builtin(read())) << "a folder of that name";
    fs::remove(folder / REGISTRY_FILE);

    // Root can read a file whatever its permission bits say, so the expectation would not hold
    // there.
    if (::geteuid() != 0) {
        write(R"({"fields": []})");
        fs::permissions(folder / REGISTRY_FILE, fs::perms::none);
        EXPECT_TRUE(builtin(read())) << "a file without read permission";
        fs::remove(folder / REGISTRY_FILE);
    }

    // Another program's pipe, link or runaway file is passed over at once, never waited on or read whole.
    ASSERT_EQ(::mkfifo((folder / REGISTRY_FILE).c_str(), 0600), 0);
    // Opening a pipe for reading normally blocks until something opens it for writing, so a plain
    // open of this path would hang the test.
    EXPECT_TRUE(builtin(read())) << "a pipe without a writer";
    fs::remove(folder / REGISTRY_FILE);

    // The temporary stream closes at the end of the statement, so the target is a complete
    // registry. Were the link followed, the answer would hold no fields instead of 22.
    std::ofstream(folder / "elsewhere.json") << R"({"fields": []})";
    fs::create_symlink(folder / "elsewhere.json", folder / REGISTRY_FILE);
    EXPECT_TRUE(builtin(read())) << "a link to a registry elsewhere";
    fs::remove(folder / REGISTRY_FILE);

    fs::resize_file((folder / "elsewhere.json"), 0);
    std::ofstream(folder / REGISTRY_FILE).close();
    // 16u << 20 is 16,777,216 bytes, and one more passes the limit. `resize_file` extends the file
    // with zeros, so the test needs no buffer of that size.
    fs::resize_file(folder / REGISTRY_FILE, (16u << 20) + 1);
    EXPECT_TRUE(builtin(read())) << "a file past 16 MiB";
    fs::remove(folder / REGISTRY_FILE);
    // Reading writes and creates nothing.
    EXPECT_FALSE(fs::exists(folder / "no such folder"));
}

// Once the file's bytes are read as text, the answer speaks of that file: found, no draft and with
// its path, even if parsing fails. In that case the registry is absent and the error is set; the
// built-in copy does not step in and hide the fault.
TEST_F(SharedFolder, AFileThatReadsIsUsedAsItStandsOrItsFaultIsTold) {
    const std::string prefix = "The field registry could not be read: ";
    struct Case {
        std::string bytes;
        std::string registry;  // the registry written compact, "" when none
        std::string error;     // "" when none; a text ending "..." is a prefix
    } cases[] = {
        {"{}", "", prefix + "missing field `fields` at line 1 column 2"},
        {"", "", prefix + "..."},
        {"\xEF\xBB\xBF{\"fields\": []}", "", prefix + "..."},
        {R"({"fields": []})",
         R"({"format":"","version":0,"generator":"","status":"","notice":"","classes":{},"fields":[]})", ""},
        {R"({"version": -1, "fields": []})", "",
         prefix + "invalid value: integer `-1`, expected u32 at line 1 column 14"},
        {R"({"version": 4294967296, "fields": []})", "",
         prefix + "invalid value: integer `4294967296`, expected u32 at line 1 column 22"},
        {R"({"classes": {"b": "x", "a": "y"}, "fields": [], "format": "x", "version": 7, "schema": "s"})",
         R"({"format":"x","version":7,"generator":"","status":"","notice":"","classes":{"a":"y","b":"x"},"fields":[]})",
         ""},
    };
    for (const Case& c : cases) {
        write(c.bytes);
        const FieldRegistryState state = read();
        SCOPED_TRACE(c.bytes);
        EXPECT_TRUE(state.found);
        EXPECT_FALSE(state.draft);
        EXPECT_EQ(state.path, (folder / "eb-fields.json").string());
        EXPECT_EQ(state.registry ? json::dump(to_json(*state.registry)) : "", c.registry);
        // A text ending in "..." leaves the parser's own words open, but the prefix and a position
        // must still be there.
        if (c.error.ends_with("...")) {
            ASSERT_TRUE(state.error);
            EXPECT_TRUE(state.error->starts_with(prefix)) << *state.error;
            EXPECT_NE(state.error->find(" at line 1 column "), std::string::npos) << *state.error;
        } else {
            EXPECT_EQ(state.error.value_or(""), c.error);
        }
        // The JSON form leaves out what is absent rather than writing null.
        const json::Value written = to_json(state);
        EXPECT_EQ(written.contains("registry"), state.registry.has_value());
        EXPECT_EQ(written.contains("error"), state.error.has_value());
    }
}

// The page sends the registry it received back as it stands: reading that reads to the same record.
TEST_F(SharedFolder, TheRegistryAnsweredReadsBackToTheSameText) {
    // This input has classes, a default and a caution limit, which the built-in copy leaves unset,
    // and also a role written as an object and whole numbers for the limits. The round trip thus
    // covers members that the built-in copy would not reach.
    write(R"({"format": "velmora.erosive-fields", "version": 3, "classes": {"kn_sugar": "KN"},
              "fields": [{"key": "x", "role": {"derived": null}, "default": 0,
                          "limits": {"plausible": [800, 2500], "physical": {"min_exclusive": 0}, "caution_above": 5}}]})");
    // The first state comes from a folder that does not exist and so holds the built-in copy; the
    // second comes from the file just written.
    for (const FieldRegistryState& state : {read_fields(folder / "none"), read()}) {
        ASSERT_TRUE(state.registry);
        const std::string sent = json::dump(to_json(*state.registry));
        const auto back = read_registry(json::parse_document(sent)->value);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(json::dump(to_json(back.value())), sent);
        // Equal text would not show a difference that the JSON form leaves out, so the records are
        // compared as well.
        EXPECT_EQ(back.value(), *state.registry);
    }
}

}  // namespace
