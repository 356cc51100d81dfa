/*
 * Checks how a propellant record is read from JSON, validated and turned into the document for
 * another program. The tests follow that path: text is parsed, a reader builds the typed value or
 * refuses it, validate gives the first fault as a sentence, and Propellant::document converts
 * units and writes the text. Reading settles types and required keys, while ranges and meaning are
 * left to validate, so a record can read well and still be refused later. Most cases start from a
 * small valid fixture and change one thing with `with` or `without`, so that the expected answer
 * has one cause.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/siblings/brakel.hpp"

namespace {

namespace json = tavix_core::json;
namespace brakel = ombrel_lib::brakel;
using brakel::Propellant;

// Expects well-formed JSON: a parse error has no way out of this helper, so it serves fixtures and
// not tests of broken text. Where a key is repeated in the text, the value returned holds the
// later one, which some cases below rely on.
json::Value parse(std::string_view text) {
    return json::parse_document(text)->value;
}

// What a reader made of `text`: "ok" or the refusal's text (no place: the value is read without its text).
template <typename Reader>
std::string outcome(const Reader& read, std::string_view text) {
    const json::Value value = parse(text);
    auto got = read(json::Node(value));
    if (!got) return got.error().message;
    return "ok";
}

// A refusal marks the test as failed and hands back a default T, so T must be default
// constructible and the caller carries on. ADD_FAILURE is used because gtest's fatal macros need a
// function that returns void.
template <typename T, typename Reader>
T read_ok(const Reader& read, const json::Value& value) {
    auto got = read(json::Node(value));
    if (!got) {
        ADD_FAILURE() << got.error().message;
        return T{};
    }
    return *got;
}

// ---- Fixtures ------------------------------------------------------------------------------------------

// A record with the ten required keys only, all of them usable.
json::Value minimal_record() {
    // Each value passes its check, and the optional keys are absent, so this also serves as the
    // test of the defaults. Whole numbers such as 2900 are read into floating-point fields.
    return parse(R"({"name": "Blue", "density_g_cc": 1.8, "a": 0.03, "n": 0.35, "gamma": 1.2,
        "chamber_t_k": 2900, "molar_mass": 25.5, "min_pressure_psi": 100, "max_pressure_psi": 1500,
        "cstar_efficiency": 0.95})");
}

// With its defaults this is a usable station. Tests pass a viscosity of 0, or a condensed fraction
// just above 1, to make the document builder drop it.
json::Value station(double viscosity = 8.5e-5, double condensed = 0.2) {
    json::Value s = json::Value::object();
    s["viscosity"] = viscosity;
    s["conductivity"] = 0.21;
    s["prandtl"] = 0.55;
    s["cp"] = 1900.0;
    s["gas_molar_mass"] = 22.4;
    s["condensed_mass_fraction"] = condensed;
    return s;
}

// Passes the law checks as it stands. Provenance and `active` are parameters because an active law
// counts towards the document's provenance and an inactive one does not, and because two active
// laws are a fault.
json::Value law(std::string_view provenance, bool active) {
    json::Value l = parse(R"({"a_mm_s": 4.3, "n": 0.35, "p_ref_Pa": 1000000, "tests": [],
        "source": {"kind": "test", "ref": "Burn Rate page"}})");
    l["provenance"] = provenance;
    l["active"] = active;
    return l;
}

// The parameters are not empty and hold numbers, so the set passes its checks until a test
// replaces `params` or `method`.
json::Value erosive_set(std::string_view provenance) {
    json::Value set = parse(R"({"method": "M-LR", "params": {"beta": 53, "alpha": 0.5}, "fitted_from_tests": []})");
    set["provenance"] = provenance;
    return set;
}

json::Value quantity(std::string_view provenance) {
    json::Value q = parse(R"({"value": 1700.0, "unit": "kg/m^3", "source": {"kind": "citation", "ref": ""}})");
    q["provenance"] = provenance;
    return q;
}

// Takes `base` by value, so the caller's fixture stays as it was. Keys are replaced whole and not
// merged: giving `gas` with one station discards the stations that were there. To change one
// nested member, apply `with` to the inner object first, as the law and set cases do.
json::Value with(json::Value base, const json::Value& changes) {
    for (const auto& [key, value] : changes.items()) base[key] = value;
    return base;
}

// Removes top-level keys from a copy. Use it for a missing key; setting the key to null is a
// different case, which some readers accept and others refuse.
json::Value without(json::Value base, std::initializer_list<std::string_view> keys) {
    for (const auto key : keys) base.erase(std::string(key));
    return base;
}

// Reads without validating, so a test can hold a record that breaks the checks, such as one with
// revision 0, and pass it on to validate or to the builder.
Propellant record_of(const json::Value& value) {
    return read_ok<Propellant>(brakel::read_propellant, value);
}

std::string validation(const json::Value& value) {
    const auto checked = record_of(value).validate();
    return checked ? "ok" : checked.error().message;
}

// For records expected to give a document: a refusal is recorded as a test failure here. Tests
// that expect the builder to refuse call Propellant::document themselves.
std::string document_of(const json::Value& value, std::string_view generator = "Ombrel 0.67.2") {
    auto built = Propellant::document(record_of(value), generator);
    if (!built) {
        ADD_FAILURE() << built.error().message;
        return {};
    }
    return *built;
}

// Goes through the written text and parses it again, so the checks that use it see the numbers and
// keys as a reader of the document would.
json::Value propellant_of(const json::Value& value) {
    return parse(document_of(value))["propellant"];
}

// An unreadable file gives an empty string, which then fails the golden comparison.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- Reading the composition, the laws and the sets ----------------------------------------------------

struct ReadCase {
    const char* what;
    // Also decides the reader in the first table: text with a `basis` key is read as a whole
    // composition, other text as a single ingredient.
    const char* text;
    // Either \"ok\" or the whole refusal text, compared exactly.
    const char* expected;
};

TEST(BrakelReading, CompositionLawsAndSetsReadLenientlyAndRefuseWrongTypes) {
    // An integer field takes integers alone: `2.0` is refused although it is whole. Null behaves
    // differently by field: `qor_id` and `grades_complete` read it as absent, while `grades`
    // refuses it because a list has no null form.
    const std::vector<ReadCase> compositions = {
        {"unknown keys at every level",
         R"({"basis": "mass_percent", "extra": [1], "bonding_agent": {"status": "none", "x": 1},
             "binder": {"ingredient": "HTPB", "confirmed": true, "y": {}},
             "ingredients": [{"name": "AP", "percent": 80, "role": "oxidizer", "custom": false, "z": null,
                              "grades": [{"label": "200", "percent": 100, "microns": 200,
                                          "size_basis": "nominal", "w": 2}]}]})",
         "ok"},
        {"qor_id 1.5", R"({"name": "AP", "percent": 1, "role": "fuel", "custom": false, "qor_id": 1.5})",
         "invalid type: floating point `1.5`, expected u32"},
        {"qor_id 2.0", R"({"name": "AP", "percent": 1, "role": "fuel", "custom": false, "qor_id": 2.0})",
         "invalid type: floating point `2.0`, expected u32"},
        {"qor_id -1", R"({"name": "AP", "percent": 1, "role": "fuel", "custom": false, "qor_id": -1})",
         "invalid value: integer `-1`, expected u32"},
        {"qor_id null", R"({"name": "AP", "percent": 1, "role": "fuel", "custom": false, "qor_id": null})", "ok"},
        {"qor_id absent", R"({"name": "AP", "percent": 1, "role": "fuel", "custom": false})", "ok"},
        {"custom missing", R"({"name": "AP", "percent": 1, "role": "fuel"})", "missing field `custom`"},
        {"grades_complete null", R"({"name": "AP", "percent": 1, "role": "fuel", "custom": false,
                                     "grades_complete": null})",
         "ok"},
        {"grades null", R"({"name": "AP", "percent": 1, "role": "fuel", "custom": false, "grades": null})",
         "invalid type: unit value, expected a sequence"},
        {"an ingredient that is not an object", R"([1])", "invalid type: sequence, expected struct CompIngredient"},
    };
    for (const auto& c : compositions) {
        const std::string text = c.text;
        const bool whole = text.find("\"basis\"") != std::string::npos;
        EXPECT_EQ(whole ? outcome(brakel::read_part<brakel::Composition>, text)
                        : outcome(brakel::read_part<brakel::CompIngredient>, text),
                  c.expected)
            << c.what;
    }

    // A variant may be written as its name or as a one-key object with a null value, so
    // `{\"inferred\": null}` reads like `\"inferred\"`. Names match by exact case, which is why
    // `User` is refused. Whether the size basis agrees with `microns` is not the reader's concern:
    // `inferred` with 9 and `unrecorded` with null both read.
    const std::vector<ReadCase> grades = {
        {"size basis User", R"({"label": "a", "percent": 1, "size_basis": "User"})",
         "unknown variant `User`, expected one of `user`, `nominal`, `inferred`, `unrecorded`"},
        {"size basis as a unit map", R"({"label": "a", "percent": 1, "size_basis": {"inferred": null}, "microns": 9})",
         "ok"},
        {"microns null", R"({"label": "a", "percent": 1, "size_basis": "unrecorded", "microns": null})", "ok"},
        {"label missing", R"({"percent": 1, "size_basis": "user"})", "missing field `label`"},
    };
    for (const auto& c : grades)
        EXPECT_EQ(outcome(brakel::read_part<brakel::GradeFraction>, c.text), c.expected) << c.what;

    // Reading accepts a present agent without a name; it is Composition's validate that refuses
    // it.
    EXPECT_EQ(outcome(brakel::read_part<brakel::BondingAgent>, R"({"status": "present", "ingredient": null})"), "ok");
    EXPECT_EQ(outcome(brakel::read_part<brakel::BondingAgent>, R"({"status": "maybe"})"),
              "unknown variant `maybe`, expected one of `present`, `none`, `unrecorded`");

    // Lacks `active`, so the first case is this text alone and the others add the key. The last
    // case adds `provenance` a second time; the later value replaces the earlier one in `parse`,
    // so the reader sees `Fitted`.
    const std::string law_base = R"("a_mm_s": 4.3, "n": 0.35, "p_ref_Pa": 1000000, "provenance": "fitted")";
    const std::vector<std::pair<std::string, std::string>> laws = {
        {"{" + law_base + "}", "missing field `active`"},
        {"{" + law_base + R"(, "active": true, "source": {"ref": "x"}})", "missing field `kind`"},
        {"{" + law_base + R"(, "active": true, "source": {"kind": "paper"}})",
         "unknown variant `paper`, expected one of `calculation`, `citation`, `test`, `user`, `fixture`"},
        {"{" + law_base + R"(, "active": true, "valid_Pa": null})", "ok"},
        {"{" + law_base + R"(, "active": true, "valid_Pa": [1, 2, 3]})",
         "invalid length 3, expected fewer elements in array"},
        {"{" + law_base + R"(, "active": true, "valid_Pa": [1]})", "invalid length 1, expected an array of length 2"},
        {"{" + law_base + R"(, "active": true, "r2": null, "T_conditioning_K": null})", "ok"},
        {"{" + law_base + R"(, "active": true, "excluded": [{"test": "t1", "reason": "r", "detail": ""}]})", "ok"},
        {"{" + law_base + R"(, "active": true, "provenance": "Fitted"})",
         "unknown variant `Fitted`, expected one of `measured`, `fitted`, `computed`, `literature`, `estimated`, "
         "`synthetic`, `fictitious`"},
    };
    for (const auto& [text, expected] : laws)
        EXPECT_EQ(outcome(brakel::read_part<brakel::BurnLaw>, text), expected) << text;

    const std::string set_base = R"("method": "M-LR", "params": {}, "provenance": "literature")";
    // Two kinds of leniency meet here. `calibration` and `method_version` accept null as absent.
    // `updated` and `validation` may be left out, but a null given for them is a type error. The
    // case with `params` as a list overrides the object in the shared text by repeating the key.
    const std::vector<std::pair<std::string, std::string>> sets = {
        {"{" + set_base + R"(, "updated": null})", "invalid type: unit value, expected a string"},
        {"{" + set_base + R"(, "validation": null})", "invalid type: unit value, expected a sequence"},
        {"{" + set_base + R"(, "calibration": null, "method_version": null})", "ok"},
        {"{" + set_base + R"(, "params": [1]})", "invalid type: sequence, expected a map"},
        {R"({"params": {}, "provenance": "literature"})", "missing field `method`"},
    };
    for (const auto& [text, expected] : sets)
        EXPECT_EQ(outcome(brakel::read_part<brakel::ErosiveSet>, text), expected) << text;
}

TEST(BrakelReading, DefaultsOfLawsAndSets) {
    const auto law = read_ok<brakel::BurnLaw>(
        brakel::read_part<brakel::BurnLaw>,
        parse(R"({"a_mm_s": 4.3, "n": 0.35, "p_ref_Pa": 1e6, "provenance": "fitted", "active": false,
                  "valid_Pa": null, "r2": null})"));
    EXPECT_EQ(law.label, "");
    // A law without a source is put down to the user, with an empty reference and note, rather
    // than refused.
    EXPECT_EQ(law.source, (tavix_eb::provenance::Source{tavix_eb::provenance::SourceKind::User, "", ""}));
    EXPECT_FALSE(law.valid_Pa);
    EXPECT_FALSE(law.r2);
    EXPECT_TRUE(law.tests.empty());

    const auto set = read_ok<brakel::ErosiveSet>(
        brakel::read_part<brakel::ErosiveSet>,
        parse(R"({"method": "M-LR", "params": {"z": 1, "a": "smooth"}, "provenance": "fitted", "calibration": null})"));
    EXPECT_EQ(set.source.kind, tavix_eb::provenance::SourceKind::User);
    EXPECT_FALSE(set.calibration);
    EXPECT_EQ(set.updated, "");
    // Parameters are held in key order: `a` comes first although the text has `z` before it.
    EXPECT_EQ(set.params.begin()->first, "a");
}

TEST(BrakelReading, MembersAreVisitedInKeyOrderAndTheLaterOfTwoEqualKeysCounts) {
    // "a" sorts before "gamma": the refusal concerns `a`, wherever the two stand in the text.
    auto wrong = with(minimal_record(), parse(R"({"gamma": "x", "a": "y"})"));
    wrong.erase("gamma");
    wrong["gamma"] = "x";
    // Both fields hold text instead of a number, yet a single refusal comes back, the one for `a`.
    // Reading stops being informative after that point, so a caller learns of one fault at a time.
    EXPECT_EQ(outcome(brakel::read_propellant, json::dump(wrong)), "invalid type: string \"y\", expected f64");

    // Read through the document's root and not through a plain value, because the strict visit
    // below has to find both `label` members.
    const auto document =
        json::parse_document(R"({"label": "old", "a_mm_s": 1, "n": 0.3, "p_ref_Pa": 1e6, "provenance": "fitted",
                                 "active": true, "label": "new"})")
            .value();
    const auto read = brakel::read_part<brakel::BurnLaw>(document.root());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read.value().label, "new");

    // The same document is refused once repeats are forbidden, so the setting of the visit, and
    // not the text, decides whether a repeated key is an error.
    json::Visit strict;
    strict.refuse_repeats = true;
    std::string label;
    json::LenientFields fields(document.root(), "BurnLaw", strict);
    fields.optional("label", json::read_text, label);
    // `finish` returns the refusal itself, so a filled result means failure here, the reverse of
    // the results that the readers return. It is called after the fields have been named.
    const auto refusal = fields.finish();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message, "duplicate field `label`");
}

// ---- Composition checks ----------------------------------------------------------------------------------

TEST(CompositionValidate, FirstFaultInOrder) {
    // Splices JSON fragments into one composition, reads it and returns \"ok\" or the fault from
    // validate. The defaults for basis and bonding agent are valid, so a case that gives
    // ingredients alone can fail on them alone. The fragments must be JSON already; the basis is
    // put between quotes here.
    const auto composition = [](std::string_view ingredients, std::string_view basis = "mass_percent",
                                std::string_view bonding = R"({"status": "none"})") {
        const std::string text = R"({"basis": ")" + std::string(basis) + R"(", "ingredients": )" +
                                 std::string(ingredients) + R"(, "bonding_agent": )" + std::string(bonding) + "}";
        const auto checked =
            read_ok<brakel::Composition>(brakel::read_part<brakel::Composition>, parse(text)).validate();
        return checked ? "ok" : checked.error().message;
    };
    // Wraps the fields of one ingredient and adds `custom`, which the reader requires and these
    // checks do not look at.
    const auto one = [&](std::string_view fields) {
        return composition(R"([{"custom": false, )" + std::string(fields) + "}]");
    };
    // Left open after `\"grades\": ` so that a case can append its list of grades.
    const std::string grade_of_ap = R"("name": "AP", "percent": 80, "role": "oxidizer", "grades": )";

    struct Case {
        std::string what;
        std::string got;
        std::string expected;
    };
    // `got` is computed while the table is built; the loop below merely compares. Percentages are
    // refused below zero, so 0 and -0.0 pass. A bonding agent with an empty name counts as named,
    // while one without the key does not. In the last case B's role and the bonding agent are
    // wrong too, but A's percentage is met first and is the one reported.
    const std::vector<Case> cases = {
        {"empty list", composition("[]"), "ok"},
        {"basis with a capital", composition("[]", "Mass_percent"),
         "The composition must be given as mass percentages."},
        {"basis with a space", composition("[]", " mass_percent"),
         "The composition must be given as mass percentages."},
        {"a name of spaces", one(R"("name": "   ", "percent": 1, "role": "fuel")"),
         "An ingredient in the composition has no name."},
        {"spaces around a name are kept", one(R"("name": " AP ", "percent": -1, "role": "fuel")"),
         " AP  has no usable percentage."},
        {"percent 0", one(R"("name": "AP", "percent": 0, "role": "fuel")"), "ok"},
        {"percent -0", one(R"("name": "AP", "percent": -0.0, "role": "fuel")"), "ok"},
        {"percent -1", one(R"("name": "AP", "percent": -1, "role": "fuel")"), "AP has no usable percentage."},
        {"role Oxidizer", one(R"("name": "AP", "percent": 1, "role": "Oxidizer")"),
         "AP has an unknown role \"Oxidizer\"."},
        {"role quoted", one(R"("name": "AP", "percent": 1, "role": "a\"b\n")"),
         "AP has an unknown role \"a\\\"b\\n\"."},
        {"user without microns", one(grade_of_ap + R"([{"label": "", "percent": 100, "size_basis": "user"}])"),
         "A grade of AP says its size is User but has no number."},
        {"unrecorded with 200",
         one(grade_of_ap + R"([{"label": "", "percent": 100, "size_basis": "unrecorded", "microns": 200}])"),
         "A grade of AP says its size is Unrecorded but carries a number."},
        {"user with 0", one(grade_of_ap + R"([{"label": "", "percent": 100, "size_basis": "user", "microns": 0}])"),
         "ok"},
        {"negative grade",
         one(grade_of_ap + R"([{"label": "", "percent": -30, "size_basis": "inferred", "microns": 20}])"),
         "A grade of AP has no usable percentage."},
        {"present without ingredient", composition("[]", "mass_percent", R"({"status": "present"})"),
         "A bonding agent is said to be present but it is not named."},
        {"present with empty ingredient",
         composition("[]", "mass_percent", R"({"status": "present", "ingredient": ""})"), "ok"},
        {"none with an ingredient", composition("[]", "mass_percent", R"({"status": "none", "ingredient": "MAPO"})"),
         "ok"},
        {"only the first of two faults",
         composition(R"([{"name": "A", "percent": -1, "role": "fuel", "custom": false},
                         {"name": "B", "percent": 1, "role": "Fuel", "custom": false}])",
                     "mass_percent", R"({"status": "present"})"),
         "A has no usable percentage."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// ---- The propellant record -------------------------------------------------------------------------------

TEST(PropellantReading, RequiredKeysDefaultsAndRefusals) {
    // The minimal record shows the defaults: optional values are unset, flags are false, lists and
    // texts are empty.
    const auto record = record_of(minimal_record());
    EXPECT_FALSE(record.id || record.revision || record.gas || record.composition || record.cstar_ft_s);
    EXPECT_FALSE(record.burn_law_estimated || record.gas_estimated);
    EXPECT_TRUE(record.burn_rate_laws.empty() && record.erosive_sets.empty() && record.properties.empty() &&
                record.tests.empty() && record.notes.empty());
    // A whole number is fine for a floating-point field, whereas a floating-point number is
    // refused for an integer field, as the `revision` cases show.
    EXPECT_EQ(record_of(with(minimal_record(), parse(R"({"density_g_cc": 2})"))).density_g_cc, 2.0);

    const auto read = [](const json::Value& value) { return outcome(brakel::read_propellant, json::dump(value)); };
    const auto changed = [&](std::string_view changes) { return read(with(minimal_record(), parse(changes))); };
    // `revision` must fit 32 unsigned bits: 4294967295 reads and 4294967296 does not. Zero reads
    // too and is refused later by validate. With both `name` and `a` missing the answer names
    // `name`, so missing keys are not reported in sorted key order, unlike wrong types, where `a`
    // came before `gamma`. Unknown keys such as `source` or `pump` are passed over at each level.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {changed(R"({"source": {"x": [1]}, "gas": {"chamber": null, "pump": 1},
                     "tests": [{"pressure_psi": 1, "rate_in_s": 0.3, "q": true}]})"),
         "ok"},
        {changed(R"({"revision": 2})"), "ok"},
        {changed(R"({"revision": 0})"), "ok"},
        {changed(R"({"revision": 2.0})"), "invalid type: floating point `2.0`, expected u32"},
        {changed(R"({"revision": 1e0})"), "invalid type: floating point `1.0`, expected u32"},
        {changed(R"({"revision": -1})"), "invalid value: integer `-1`, expected u32"},
        {changed(R"({"revision": 4294967296})"), "invalid value: integer `4294967296`, expected u32"},
        {changed(R"({"revision": 4294967295})"), "ok"},
        {changed(R"({"cstar_ft_s": null, "gas": null, "id": null, "composition": null})"), "ok"},
        {changed(R"({"name": null})"), "invalid type: unit value, expected a string"},
        {changed(R"({"tests": null})"), "invalid type: unit value, expected a sequence"},
        {changed(R"({"properties": null})"), "invalid type: unit value, expected a map"},
        {changed(R"({"burn_law_estimated": null})"), "invalid type: unit value, expected a boolean"},
        {read(with(minimal_record(), json::Value{{"gas", {{"chamber", without(station(), {"prandtl"})}}}})),
         "missing field `prandtl`"},
        {read(with(minimal_record(), json::Value{{"gas", {{"throat", with(station(), {{"viscosity", nullptr}})}}}})),
         "invalid type: unit value, expected f64"},
        {changed(R"({"tests": [{"pressure_psi": 1}]})"), "missing field `rate_in_s`"},
        {changed(R"({"tests": [{"pressure_psi": 1, "rate_in_s": 2, "mass_flux_lb_in2_s": null}]})"), "ok"},
        {read(without(minimal_record(), {"name", "a"})), "missing field `name`"},
        {read(without(minimal_record(), {"cstar_efficiency"})), "missing field `cstar_efficiency`"},
        {read(json::Value::array()), "invalid type: sequence, expected struct Propellant"},
        {changed(R"({"gas": 3})"), "invalid type: integer `3`, expected struct Gas"},
    };
    for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
}

// ---- The propellant checks -------------------------------------------------------------------------------

TEST(PropellantValidate, EachCheckWithItsSentence) {
    const auto base = minimal_record();
    const auto changed = [&](const json::Value& changes) { return validation(with(base, changes)); };
    const auto laws = [&](std::vector<json::Value> list) { return changed({{"burn_rate_laws", list}}); };
    // Changes one active law that is otherwise valid, so the sentence that comes back belongs to
    // the change.
    const auto with_law = [&](const json::Value& changes) { return laws({with(law("fitted", true), changes)}); };
    const auto sets = [&](const json::Value& set) { return changed({{"erosive_sets", json::Value::array({set})}}); };
    // Pins one property under `key`; the key itself is under test too, since a blank one is a
    // fault.
    const auto property = [&](std::string key, const json::Value& changes) {
        return changed({{"properties", {{key, with(quantity("measured"), changes)}}}});
    };
    const std::string range_backwards = "A burn rate law's pressure range runs backwards.";

    struct Case {
        std::string what;
        std::string got;
        std::string expected;
    };
    // The number before a case is the place of its check in the order of validate. Two active laws
    // are reported (2) although the second also lacks a coefficient (3). Laws are checked one
    // after another, so the first law's reference pressure (5) comes before the second law's
    // coefficient (3). Properties and parameters go in byte order, where `Z` precedes `a`. Limits
    // differ by field: a law may be valid over [0, 0], but the record's own range needs its lowest
    // strictly below its highest.
    const std::vector<Case> cases = {
        {"usable", validation(base), "ok"},
        {"1 blank name", changed({{"name", " \t\u00a0"}}),
         "Give the recipe a name on the Formulation page first; Brakel shows the propellant by name."},
        {"2 two active laws", laws({law("fitted", true), with(law("fitted", true), {{"a_mm_s", 0}})}),
         "Only one burn rate law can be in use at a time."},
        {"3 no coefficient", with_law({{"a_mm_s", 0}}), "A burn rate law has no coefficient."},
        {"4 exponent 1", with_law({{"n", 1}}), "A burn rate law's exponent must be between -1 and 1."},
        {"4 exponent -1", with_law({{"n", -1}}), "A burn rate law's exponent must be between -1 and 1."},
        {"4 exponent 0.99", with_law({{"n", 0.99}}), "ok"},
        {"5 no reference", with_law({{"p_ref_Pa", -1}}), "A burn rate law has no reference pressure."},
        {"6 backwards", with_law({{"valid_Pa", {5, 4}}}), range_backwards},
        {"6 below 0", with_law({{"valid_Pa", {-1, 4}}}), range_backwards},
        {"6 [0, 0]", with_law({{"valid_Pa", {0, 0}}}), "ok"},
        {"7 at absolute zero", with_law({{"T_conditioning_K", 0}}),
         "A burn rate law's grain temperature must be above absolute zero."},
        {"3-7 law by law",
         laws({with(law("fitted", false), {{"p_ref_Pa", 0}}), with(law("fitted", true), {{"a_mm_s", 0}})}),
         "A burn rate law has no reference pressure."},
        {"8 no method", sets(with(erosive_set("fitted"), {{"method", " "}})),
         "An erosive parameter set names no method."},
        {"8 method of 65 bytes", sets(with(erosive_set("fitted"), {{"method", std::string(65, 'M')}})),
         "An erosive parameter set names no method."},
        {"9 no values", sets(with(erosive_set("fitted"), {{"params", json::Value::object()}})),
         "The M-LR parameter set has no values."},
        {"9 only a calibration",
         sets(with(erosive_set("fitted"), {{"params", json::Value::object()}, {"calibration", {{"rms", 0.1}}}})), "ok"},
        {"10 blank parameter name", sets(with(erosive_set("fitted"), {{"params", {{" ", 1}}}})),
         "A M-LR parameter has no name."},
        {"11 empty text", sets(with(erosive_set("fitted"), {{"params", {{"x", ""}}}})),
         "The M-LR parameter x is neither a number nor a choice."},
        {"11 a choice", sets(with(erosive_set("fitted"), {{"params", {{"x", "smooth"}}}})), "ok"},
        {"11 a list", sets(with(erosive_set("fitted"), {{"params", {{"x", {1, 2}}}}})),
         "The M-LR parameter x is neither a number nor a choice."},
        {"11 in byte order", sets(with(erosive_set("fitted"), {{"params", {{"b", true}, {"a", nullptr}}}})),
         "The M-LR parameter a is neither a number nor a choice."},
        {"12 blank key", property(" ", json::Value::object()), "A pinned property has no name."},
        {"14 no unit", property("rho_p", {{"unit", " "}}), "rho_p has no unit."},
        {"12-15 Z before a",
         changed({{"properties",
                   {{"a", with(quantity("measured"), {{"unit", ""}})},
                    {"Z", with(quantity("measured"), {{"unit", ""}})}}}}),
         "Z has no unit."},
        {"16 no density", changed({{"density_g_cc", 0}}), "The recipe has no density, which Brakel needs."},
        {"17 no rate", changed({{"a", 0}}), "Brakel needs a burn rate. Fit one on the Burn Rate page first."},
        {"18 exponent 1", changed({{"n", 1}}), "The burn rate exponent must be between -1 and 1."},
        {"18 exponent -1", changed({{"n", -1}}), "The burn rate exponent must be between -1 and 1."},
        {"18 exponent 0.99", changed({{"n", 0.99}}), "ok"},
        {"19 gamma 1", changed({{"gamma", 1}}), "The ratio of specific heats must be above 1."},
        {"20 chamber 1 K", changed({{"chamber_t_k", 1}}),
         "The recipe has no usable chamber temperature or molar mass. Solve it on the Formulation page first."},
        {"20 molar mass 0", changed({{"molar_mass", 0}}),
         "The recipe has no usable chamber temperature or molar mass. Solve it on the Formulation page first."},
        {"21 0 to 0", changed({{"min_pressure_psi", 0}, {"max_pressure_psi", 0}}),
         "The burn rate needs a pressure range, lowest below highest."},
        {"21 100 and 100", changed({{"min_pressure_psi", 100}, {"max_pressure_psi", 100}}),
         "The burn rate needs a pressure range, lowest below highest."},
        {"21 0 to 100", changed({{"min_pressure_psi", 0}, {"max_pressure_psi", 100}}), "ok"},
        {"22 efficiency 1", changed({{"cstar_efficiency", 1}}), "ok"},
        {"22 efficiency 0.005", changed({{"cstar_efficiency", 0.005}}), "ok"},
        {"22 efficiency 1.0001", changed({{"cstar_efficiency", 1.0001}}),
         "c* efficiency must be between 1 and 100 percent."},
        {"22 efficiency 0", changed({{"cstar_efficiency", 0}}), "c* efficiency must be between 1 and 100 percent."},
        {"23 a rate of 0", changed({{"tests", {{{"pressure_psi", 500}, {"rate_in_s", 0}}}}}),
         "One of the test firings has no usable pressure or burn rate. Check the Burn Rate page."},
        {"24 id of 64 bytes", changed({{"id", std::string(64, 'x')}}), "ok"},
        {"24 id of 65 bytes", changed({{"id", std::string(65, 'x')}}),
         "The propellant identity is not usable. Save the recipe again."},
        {"24 blank id", changed({{"id", "  "}}), "The propellant identity is not usable. Save the recipe again."},
        {"25 revision 0", changed({{"revision", 0}}), "The propellant revision must start at 1."},
        {"26 composition",
         changed({{"composition",
                   {{"basis", "percent"},
                    {"ingredients", json::Value::array()},
                    {"bonding_agent", {{"status", "none"}}}}}}),
         "The composition must be given as mass percentages."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;

    // A non-finite property value cannot come through JSON; the checks still hold them to it.
    auto record = record_of(base);
    // These are checks 13 and 15, which the table cannot hold because JSON has no way to write NaN
    // or infinity.
    record.properties["rho_p"] =
        read_ok<tavix_eb::provenance::Quantity>(tavix_eb::provenance::read_quantity, quantity("measured"));
    record.properties["rho_p"].computed = std::nan("");
    EXPECT_EQ(record.validate().error().message, "rho_p has a computed value that is not a number.");
    // `computed` is still NaN at this point, so the sentence shows that the value is checked
    // before the computed value.
    record.properties["rho_p"].value = INFINITY;
    EXPECT_EQ(record.validate().error().message, "rho_p is not a number.");

    // A blank name wins over every other fault.
    const auto everything_wrong =
        with(base, {{"name", "   "},
                    {"density_g_cc", 0},
                    {"a", 0},
                    {"revision", 0},
                    {"cstar_efficiency", 7},
                    {"burn_rate_laws", json::Value::array({law("fitted", true), law("fitted", true)})}});
    EXPECT_EQ(validation(everything_wrong),
              "Give the recipe a name on the Formulation page first; Brakel shows the propellant by name.");
}

// ---- The document ----------------------------------------------------------------------------------------

// A record with every block: gas, a composition with grades, one pinned property with an estimate, two
// laws of which one is active, one erosive set with a calibration and two firings.
json::Value full_record() {
    // The raw string needs a delimiter of its own because `(AP)\"` in an ingredient's name would
    // end a plain one. The active law states the record's own burn rate in other units: at 1 MPa,
    // or 145.038 psi, 0.03 × 145.038^0.35 is 0.17125 in/s, which times 25.4 is 4.3498 mm/s. Its
    // lower limit, 1378951.4586336 Pa, is the record's 200 psi. The spaces around the name and id
    // and the line breaks in the notes are part of the golden comparison.
    return parse(R"json({
      "name": "  Blå ström 80/20 ", "density_g_cc": 1.75, "a": 0.03, "n": 0.35, "gamma": 1.21,
      "chamber_t_k": 2950.5, "molar_mass": 26.1, "min_pressure_psi": 200, "max_pressure_psi": 1200,
      "cstar_ft_s": 5100, "cstar_efficiency": 0.94,
      "properties": {"rho_p": {"value": 1710, "unit": "kg/m^3", "provenance": "estimated",
          "source": {"kind": "calculation", "ref": "", "note": "mass-weighted"}, "updated": "2024-05-17T10:00:00.000Z",
          "computed": 1750, "estimate": {"method": "ingredient_density_mass_weighted", "mass_coverage": 1,
                                         "uncited_ingredients": ["HTPB"]}}},
      "burn_rate_laws": [
        {"label": "Fitted from the firings on this page", "a_mm_s": 4.34984045068306, "n": 0.35, "p_ref_Pa": 1000000,
         "valid_Pa": [1378951.4586336, 8273708.7517016], "r2": 0.991, "tests": [],
         "provenance": "fitted", "source": {"kind": "test", "ref": "Burn Rate page"}, "active": true},
        {"a_mm_s": 5.1, "n": 0.3, "p_ref_Pa": 1000000, "T_conditioning_K": 293.15, "tests": ["t1", "t2"],
         "provenance": "literature", "source": {"kind": "citation", "ref": "Handbook p. 12"}, "active": false}],
      "erosive_sets": [{"method": "M-LR", "method_version": "2", "params": {"beta": 53, "alpha": 0.5, "shape": "smooth"},
         "provenance": "fitted", "source": {"kind": "test", "ref": "t1"}, "fitted_from_tests": ["t1"],
         "updated": "2024-05-16T09:00:00.000Z", "calibration": {"rms": 0.02, "points": 4, "fit": {"z": [1, {"b": 2, "a": 1}], "a": null}},
         "validation": [{"test": "t2", "error": 0.04}]}],
      "gas_estimated": false,
      "gas": {"chamber": {"viscosity": 8.9e-5, "conductivity": 0.25, "prandtl": 0.52, "cp": 2010,
                          "gas_molar_mass": 22.5, "condensed_mass_fraction": 0.31},
              "throat": {"viscosity": 8.1e-5, "conductivity": 0.22, "prandtl": 0.53, "cp": 1980,
                         "gas_molar_mass": 22.6, "condensed_mass_fraction": 0.31}},
      "composition": {"basis": "mass_percent", "ingredients": [
          {"name": "AMMONIUM PERCHLORATE (AP)", "percent": 80, "role": "oxidizer", "qor_id": 29, "custom": false,
           "grades": [{"label": "AMMONIUM PERCHLORATE (AP) 200 MICRON", "percent": 60, "microns": 200,
                       "size_basis": "nominal"},
                      {"label": "ground in house", "percent": 40, "size_basis": "unrecorded"}]},
          {"name": "HTPB R45", "percent": 20, "role": "binder", "custom": true}],
        "binder": {"ingredient": "HTPB R45", "confirmed": true}, "bonding_agent": {"status": "unrecorded"}},
      "burn_law_estimated": false,
      "tests": [{"pressure_psi": 500, "rate_in_s": 0.26, "mass_flux_lb_in2_s": 1.5},
                {"pressure_psi": 1000, "rate_in_s": 0.33}],
      "notes": "\n  Cast 2024-05-17\n80% AP, 20% HTPB R45  \n",
      "id": " vmp_0123456789abcdef01234567 ", "revision": 3})json");
}

TEST(PropellantDocument, FullRecordMatchesTheGoldenDocument) {
    const std::string text = document_of(full_record());
    // The whole text is compared, so a change in key order, number format or indentation fails
    // here as well as a change in values.
    const std::string golden = read_bytes(std::string(OMBREL_SOURCE_DIR) + "/tests/app/brakel_golden.vmprop");
    EXPECT_EQ(text, golden);
    EXPECT_EQ(text.substr(0, text.find('\n')), "{");
    // Start of the second line. The format name has to stand there, right after the opening brace.
    const auto second = text.find('\n') + 1;
    EXPECT_EQ(text.substr(second, text.find('\n', second) - second), "  \"format\": \"velmora.propellant\",");
    // The text ends at the closing brace, without a final line break.
    EXPECT_EQ(text.back(), '}');
    EXPECT_NE(text.find("Blå ström 80/20"), std::string::npos);
    // On a mismatch the built text is left in the test's temporary folder, so it can be compared
    // with the golden file by a diff tool.
    if (text != golden) std::ofstream(::testing::TempDir() + "brakel_document.vmprop", std::ios::binary) << text;
}

TEST(PropellantDocument, ConvertsToSiWithExactFactors) {
    const auto record = with(minimal_record(), parse(R"({"cstar_ft_s": 5000, "tests": [
        {"pressure_psi": 1000, "rate_in_s": 0.3366055, "mass_flux_lb_in2_s": 2}]})"));
    const auto p = propellant_of(record);
    const auto& tab = p["tabs"][0];
    EXPECT_EQ(p["tabs"].size(), 1U);
    // The rate law is r = a·p^n, so its coefficient depends on the pressure unit raised to n: 0.03
    // × 0.0254 / 6894.757293168^0.35 = 3.4552e-05. Scaling by the length factor alone would be
    // wrong for any n but 0. The power goes through floating-point functions, so this comparison
    // allows the last few bits to differ.
    EXPECT_DOUBLE_EQ(tab["a"].get<double>(), 3.455201084273905e-05);
    // The rate at 1000 psi in the record's units and in the document's agree.
    const double record_rate = 0.03 * std::pow(1000.0, 0.35);
    // 6894757.293168 Pa is 1000 psi, and dividing by 0.0254 turns metres back into inches. Both
    // sides come to 0.3366055 in/s, which is 0.03 × 1000^0.35 = 0.03 × 11.22018.
    const double document_rate = tab["a"].get<double>() * std::pow(6894757.293168, tab["n"].get<double>()) / 0.0254;
    EXPECT_NEAR(document_rate, record_rate, 1e-12);
    EXPECT_NEAR(record_rate, 0.3366055, 1e-7);
    // The comparisons from here on are exact. They hold as long as the builder multiplies once by
    // this same factor; going through an intermediate unit could change the last bit and fail the
    // test.
    EXPECT_EQ(tab["min_pressure"].get<double>(), 100 * 6894.757293168);
    EXPECT_EQ(tab["max_pressure"].get<double>(), 1500 * 6894.757293168);
    EXPECT_EQ(p["density"].get<double>(), 1.8 * 1000);
    EXPECT_EQ(p["cstar"].get<double>(), 5000 * 0.3048);
    EXPECT_EQ(p["tests"][0]["pressure"].get<double>(), 1000 * 6894.757293168);
    EXPECT_EQ(p["tests"][0]["rate"].get<double>(), 0.3366055 * 0.0254);
    // Mass flux goes from lb/(in²·s) to kg/(m²·s): 0.45359237 / 0.00064516 = 703.0696.
    EXPECT_EQ(p["tests"][0]["mass_flux"].get<double>(), 2 * 703.069579639159);
}

TEST(PropellantDocument, WeakestProvenanceAndTheNotice) {
    struct Case {
        std::string what;
        json::Value changes;
        // The weakest provenance among the parts that count. With nothing pinned it is `computed`,
        // from the thermochemistry.
        std::string floor;
        bool notice;
        // Follows the `burn_law_estimated` flag: `estimated_from_kn` when it is set, `measured`
        // otherwise, even where the active law's own provenance is `fictitious`.
        std::string burn_law;
    };
    const auto props = [](std::string_view provenance) { return json::Value{{"rho_p", quantity(provenance)}}; };
    // A pinned property and the active law can lower the floor; an inactive law and an erosive set
    // leave it at `computed`. Synthetic and fictitious data bring the notice, while an estimate
    // lowers the floor without one. An estimated gas counts even when its station is unusable,
    // because the flag is what counts and not the block that gets written.
    const std::vector<Case> cases = {
        {"nothing but the thermochemistry", json::Value::object(), "computed", false, "measured"},
        {"a synthetic property", {{"properties", props("synthetic")}}, "synthetic", true, "measured"},
        {"an estimated property", {{"properties", props("estimated")}}, "estimated", false, "measured"},
        {"an active fictitious law",
         {{"burn_rate_laws", json::Value::array({law("fictitious", true)})}},
         "fictitious",
         true,
         "measured"},
        {"an inactive fictitious law",
         {{"burn_rate_laws", json::Value::array({law("fictitious", false)})}},
         "computed",
         false,
         "measured"},
        {"a fictitious erosive set",
         {{"erosive_sets", json::Value::array({erosive_set("fictitious")})}},
         "computed",
         false,
         "measured"},
        {"no active law, estimated", {{"burn_law_estimated", true}}, "estimated", false, "estimated_from_kn"},
        {"an estimated gas without a usable station",
         {{"gas_estimated", true}, {"gas", {{"chamber", station(0.0)}}}},
         "estimated",
         false,
         "measured"},
    };
    for (const auto& c : cases) {
        const auto p = propellant_of(with(minimal_record(), c.changes));
        EXPECT_EQ(p["provenance"]["floor"], c.floor) << c.what;
        EXPECT_EQ(p["provenance"]["burn_law"], c.burn_law) << c.what;
        EXPECT_EQ(p.contains("notice"), c.notice) << c.what;
        if (c.notice) {
            EXPECT_EQ(p["notice"], "FICTITIOUS TEST DATA: not measured, not for motor design or flight.");
        }
    }
    const auto gas_only =
        propellant_of(with(minimal_record(), {{"gas_estimated", true}, {"gas", {{"chamber", station(0.0)}}}}));
    // The only station has a viscosity of 0, so the gas block goes. The provenance still tells
    // that the gas figures rest on estimates.
    EXPECT_FALSE(gas_only.contains("gas"));
    EXPECT_EQ(gas_only["provenance"]["gas"], "calculated_with_estimates");
}

TEST(PropellantDocument, UsableGasStationsAndNormalisedGrades) {
    // Returns null when the document has no `gas` key, so a dropped block can be checked with
    // is_null.
    const auto gas = [](const json::Value& stations) {
        return propellant_of(with(minimal_record(), {{"gas", stations}})).value("gas", json::Value());
    };
    // Stations are judged singly: the chamber without viscosity is dropped and the other two stay.
    const auto kept = gas({{"chamber", station(0.0)}, {"throat", station()}, {"exit", station()}});
    EXPECT_FALSE(kept.contains("chamber"));
    EXPECT_TRUE(kept.contains("throat") && kept.contains("exit"));
    // The condensed fraction may be 0 or 1, both ends included. At 1.0001 the record's single
    // station is dropped, and with no station left the `gas` key goes too.
    EXPECT_TRUE(gas({{"exit", station(8e-5, 0.0)}}).contains("exit"));
    EXPECT_TRUE(gas({{"exit", station(8e-5, 1.0)}}).contains("exit"));
    EXPECT_TRUE(gas({{"exit", station(8e-5, 1.0001)}}).is_null());

    // Builds a record with one ingredient and returns that ingredient as the document has it. Null
    // `grades` leave the key out of the record, which is a different case from an empty list.
    // `extra` is applied last and may replace what was set before.
    const auto ingredient = [](const json::Value& grades, const json::Value& extra = json::Value::object()) {
        json::Value entry = {{"name", "AP"}, {"percent", 100}, {"role", "oxidizer"}, {"custom", false}};
        if (!grades.is_null()) entry["grades"] = grades;
        entry = with(entry, extra);
        const json::Value composition = {{"basis", "mass_percent"},
                                         {"ingredients", json::Value::array({entry})},
                                         {"bonding_agent", {{"status", "none"}}}};
        return propellant_of(with(minimal_record(), {{"composition", composition}}))["composition"]["ingredients"][0];
    };
    // Null `microns` leave the key out. The checks demand a number for a `user` size, so such a
    // grade has to carry one to reach the document.
    const auto grade = [](double percent, const json::Value& microns, std::string_view basis) {
        json::Value g = {{"label", "lot"}, {"percent", percent}, {"size_basis", basis}};
        if (!microns.is_null()) g["microns"] = microns;
        return g;
    };
    // Completeness is worked out from the sum of the grades with a small tolerance: 60 + 39.96 =
    // 99.96 counts as complete, 60 + 39.9 = 99.9 does not.
    EXPECT_EQ(ingredient(json::Value::array({grade(60, 200, "user"), grade(39.96, 90, "user")}))["grades_complete"],
              true);
    EXPECT_EQ(ingredient(json::Value::array({grade(60, 200, "user"), grade(39.9, 90, "user")}))["grades_complete"],
              false);
    // The record's own claim is not copied: it says true, the grades add up to 60, and the
    // document says false.
    EXPECT_EQ(ingredient(json::Value::array({grade(60, 200, "user")}), {{"grades_complete", true}})["grades_complete"],
              false);
    // A `user` size of 0 passes the composition checks, but the document does not pass it on as a
    // size. It writes `unrecorded` and drops the number, which keeps the two in agreement.
    const auto zero = ingredient(json::Value::array({grade(100, 0, "user")}))["grades"][0];
    EXPECT_EQ(zero["size_basis"], "unrecorded");
    EXPECT_FALSE(zero.contains("microns"));
    // Without grades there is nothing to be complete, so the claim is dropped together with the
    // list.
    const auto none = ingredient(json::Value(), {{"grades_complete", true}});
    EXPECT_FALSE(none.contains("grades") || none.contains("grades_complete"));
}

TEST(PropellantDocument, OptionalKeys) {
    const auto minimal = propellant_of(minimal_record());
    // What the record lacks is left out of the document altogether and not written as null.
    EXPECT_FALSE(minimal.contains("id") || minimal.contains("revision") || minimal.contains("properties") ||
                 minimal.contains("erosive_sets") || minimal.contains("burn_rate_laws") || minimal.contains("gas") ||
                 minimal.contains("composition") || minimal.contains("notice"));
    // Firings and notes are exceptions: they are written even when empty.
    EXPECT_EQ(json::dump(minimal["tests"]), "[]");
    EXPECT_EQ(minimal["notes"], "");
    EXPECT_EQ(minimal["source"], "Ombrel 0.67.2");
    const auto whole = parse(document_of(minimal_record()));
    EXPECT_EQ(whole["generator"], "Ombrel 0.67.2");
    // The schema mark is absent here because the record has neither pinned properties nor erosive
    // sets.
    EXPECT_FALSE(whole.contains("eb_schema"));

    // The characteristic velocity keeps its key in the document: null, 0 and -5 in the record all
    // become an explicit null, unlike the optional blocks above.
    for (const json::Value& cstar : {json::Value(nullptr), json::Value(0), json::Value(-5)}) {
        const auto p = propellant_of(with(minimal_record(), {{"cstar_ft_s", cstar}}));
        ASSERT_TRUE(p.contains("cstar"));
        EXPECT_TRUE(p["cstar"].is_null());
    }

    const auto one_set =
        parse(document_of(with(minimal_record(), {{"erosive_sets", json::Value::array({erosive_set("fitted")})}})));
    // One erosive set is enough for the schema mark, which stands at the top level beside
    // `propellant` and not inside it. The set does not bring an empty `properties` block with it.
    EXPECT_EQ(one_set["eb_schema"], "velmora.eb/2");
    EXPECT_TRUE(one_set["propellant"].contains("erosive_sets"));
    EXPECT_FALSE(one_set["propellant"].contains("properties"));

    // A mass flux of 0 is treated like null: the firing is kept, and its `mass_flux` key is left
    // out.
    const auto flux = propellant_of(with(minimal_record(), parse(R"({"tests": [
        {"pressure_psi": 500, "rate_in_s": 0.3, "mass_flux_lb_in2_s": 0},
        {"pressure_psi": 500, "rate_in_s": 0.3, "mass_flux_lb_in2_s": null}]})")));
    EXPECT_FALSE(flux["tests"][0].contains("mass_flux") || flux["tests"][1].contains("mass_flux"));

    // A failed check is the builder's answer.
    const auto refused = Propellant::document(record_of(with(minimal_record(), {{"revision", 0}})), "Ombrel 0.67.2");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "The propellant revision must start at 1.");
}

}  // namespace
