/*
 * Reads a suggestion's JSON into a record and judges what it proposes, giving either nothing or a
 * refusal with a code and a sentence. `check_value` tests a single number against the field
 * registry, while `check_item` picks the test for a fitted item by its kind and leans on
 * `check_basis`, `check_law` and `mixed_batches` for the shared parts. Each check stops at its
 * first failure, so the order of tests decides which reason the user sees. The small readers
 * `member`, `text_of` and `finite_number` turn a missing or mistyped member into null, empty text
 * or no number.
 */
#include "app/exchange/suggestion.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "app/platform/links.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib::exchange {
namespace {

using tavix_core::text::plain_decimal;
using tavix_eb::fields::FieldDef;
using tavix_eb::fields::Role;

// Only "estimated" is also in the list for fits, so "fitted" on a single value is refused, and so
// is "measured" on an item.
constexpr std::array<std::string_view, 3> VALUE_PROVENANCES = {"measured", "literature", "estimated"};
// A fit is "fitted", or carries the weakest provenance of the firings behind it.
constexpr std::array<std::string_view, 4> FIT_PROVENANCES = {"fitted", "synthetic", "fictitious", "estimated"};
// A kind added here also needs its own branch in `check_item`, whose last return treats whatever
// is left as a validation.
constexpr std::array<std::string_view, 3> ITEM_KINDS = {"burn_rate_law", "erosive_calibration", "validation"};
constexpr std::size_t LONGEST_PLAIN_ID = 40;

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& words, std::string_view text) {
    return std::find(words.begin(), words.end(), text) != words.end();
}

// The member `key` of an object; null for anything else.
const json::Value* member(const json::Value& object, std::string_view key) {
    // The pointer looks into `object` and is valid only while that lives unchanged. A member that
    // is present but holds JSON null gives a non-null pointer, so callers still test the type.
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A member that is a finite number.
std::optional<double> finite_number(const json::Value& object, std::string_view key) {
    const auto* value = member(object, key);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    const double number = value->get<double>();
    // Infinity and NaN count as no number, so callers can compare the result without a further
    // test.
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

Refusal malformed(std::string reason) {
    return Refusal{"malformed", std::move(reason)};
}

// A null pointer means the item lists no batches; it becomes a JSON null, for which `batch_ids`
// gives an empty list. Only distinct ids count: "b1", "b1" passes as one batch, while "b1", "b1",
// "b2" is refused as two.
std::optional<Refusal> mixed_batches(const json::Value* batches) {
    const auto ids = batch_ids(batches != nullptr ? *batches : json::Value());
    if (ids.size() < 2) return std::nullopt;
    return Refusal{"mixed_batches", fmt::format("Its firings come from {} different batches. A fit describes one "
                                                "mix, so its firings must all be from one batch.",
                                                ids.size())};
}

// The propellant the basis was worked out for, then the law it rests on.
std::optional<Refusal> check_basis(const json::Value& item, std::string_view propellant_id) {
    // Stands in for an absent law, so that `check_law` gets a reference and answers with its own
    // malformed refusal.
    static const json::Value NONE;
    const auto* basis = member(item, "basis");
    const auto* propellant = basis != nullptr ? member(*basis, "propellant") : nullptr;
    // A missing basis, a missing propellant and an id that is not a string all end as the empty
    // text, which the comparison below then treats like any other id.
    const std::string basis_id =
        propellant != nullptr && propellant->is_object() ? text_of(*propellant, "id") : std::string();
    if (basis_id != propellant_id) {
        return Refusal{"wrong_propellant", fmt::format("It was worked out for propellant {}, not this one.", basis_id)};
    }
    const auto* law = basis != nullptr ? member(*basis, "law") : nullptr;
    // The law is judged only once the propellant matches, so a fit for another propellant is
    // reported as that, even if its law is bad too.
    return check_law(law != nullptr ? *law : NONE, "The law it was fitted against");
}

// The caller must have made sure that `range` is an array. The size test comes first so that both
// indexes exist. Equal ends fail: 2000000 to 7000000 passes, 2000000 to 2000000 does not.
bool positive_pair(const json::Value& range) {
    if (range.size() != 2 || !range[0].is_number() || !range[1].is_number()) return false;
    const double low = range[0].get<double>();
    const double high = range[1].get<double>();
    return std::isfinite(low) && std::isfinite(high) && low > 0 && high > 0 && low < high;
}

std::optional<Refusal> check_burn_rate_law(const json::Value& item) {
    const auto* law = member(item, "law");
    if (law == nullptr) return malformed("It carries no law.");
    if (auto refusal = check_law(*law, "The law")) return refusal;
    // The range is optional: a law without "valid_Pa" goes on to the batch test, and only an array
    // is judged as a pair.
    const auto* valid = member(*law, "valid_Pa");
    if (valid != nullptr && valid->is_array() && !positive_pair(*valid)) {
        return malformed("Its valid pressure range is not two pressures, low then high.");
    }
    return mixed_batches(member(item, "batches"));
}

std::optional<Refusal> check_calibration(const json::Value& item, std::string_view propellant_id) {
    if (text_of(item, "method").empty()) return malformed("It does not say which method the constants are for.");
    const auto* params = member(item, "params");
    // The test for an empty object is needed because `all_of` is true for no elements. The names
    // of the constants are not compared with anything here.
    const bool numbers = params != nullptr && params->is_object() && !params->empty() &&
                         std::all_of(params->begin(), params->end(), [](const json::Value& value) {
                             return value.is_number() && std::isfinite(value.get<double>());
                         });
    if (!numbers) return malformed("Its constants are missing or not all numbers.");
    // Tested apart from `check_basis`, which would otherwise report a missing basis as the wrong
    // propellant, with an empty id in the sentence.
    if (member(item, "basis") == nullptr) {
        return malformed(
            "It does not say which burn-rate law the constants were fitted against, so they could not be "
            "trusted later.");
    }
    if (auto refusal = check_basis(item, propellant_id)) return refusal;
    // An absent calibration is read as an empty object, so window and metric come out null and the
    // refusal below covers that case too.
    static const json::Value NONE = json::Value::object();
    const auto* found = member(item, "calibration");
    const json::Value& calibration = found != nullptr ? *found : NONE;
    const auto window = member(calibration, "window");
    const auto metric = member(calibration, "metric");
    // Null and type are tested before the comparison. Window and metric must both be known; one of
    // them alone is not enough.
    const bool known_window =
        window != nullptr && window->is_string() && (*window == "whole_burn" || *window == "early_erosive");
    const bool known_metric =
        metric != nullptr && metric->is_string() && (*metric == "log_pressure" || *metric == "relative_to_peak");
    if (!known_window || !known_metric)
        return malformed("Its calibration record does not name a known window and metric.");
    // A calibration keeps its batches inside the "calibration" record, whereas the other two kinds
    // have them on the item itself.
    return mixed_batches(member(calibration, "batches"));
}

// The numbers are tested for being present, not for being non-zero, so a peak of 0 counts as
// given.
bool firing_with_peaks(const json::Value& firing) {
    return firing.is_object() && !text_of(firing, "test_id").empty() && finite_number(firing, "predicted_peak_Pa") &&
           finite_number(firing, "measured_peak_Pa");
}

std::optional<Refusal> check_validation(const json::Value& item, std::string_view propellant_id) {
    if (text_of(item, "method").empty()) return malformed("It does not say which method it validates.");
    if (member(item, "basis") == nullptr) return malformed("It does not say which burn-rate law the prediction used.");
    if (auto refusal = check_basis(item, propellant_id)) return refusal;
    const auto* firings = member(item, "validation");
    // The tests run from null to type to empty before the elements are looked at. Without the test
    // for empty, a validation with no firings would pass `all_of`.
    if (firings == nullptr || !firings->is_array() || firings->empty() ||
        !std::all_of(firings->begin(), firings->end(), firing_with_peaks)) {
        return malformed("Its validation has no firings, or a firing without a predicted and measured peak.");
    }
    return mixed_batches(member(item, "batches"));
}

}  // namespace

// Callers cannot tell a missing member from an empty one. The checks rely on that: an empty
// "method" is refused just like an absent one.
std::string text_of(const json::Value& object, std::string_view key) {
    const auto* value = member(object, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Read only: the page is answered from the checked suggestion.
void fields(auto& each, json::Of<RawSuggestion> auto& suggestion) {
    // An item is kept whole, to be read by name once its kind is known.
    constexpr auto item = json::field_kind(json::read_any, [](const json::Value& body) { return body; });
    // A record may also arrive as an array by position, so the order of the calls below is part of
    // the format; moving one would change how such a file is read.
    each.record("RawSuggestion");
    each.required("format", suggestion.format, json::text_field);
    each.required("version", suggestion.version, json::u32_field);
    each.required("id", suggestion.id, json::text_field);
    each.optional("from", suggestion.from, json::record_field<From>);
    each.optional("created_utc", suggestion.created_utc, json::text_field);
    each.required("propellant", suggestion.propellant, json::record_field<PropellantRef>);
    each.optional("values", suggestion.values, json::sequence(json::record_field<SuggestedValue>));
    // Both lists are read whatever the version says; nothing here ties "values" to version 1 or
    // "items" to version 2.
    each.optional("items", suggestion.items, json::sequence(item));
    each.optional("reason", suggestion.reason, json::text_field);
}

// Judges shape only: required members and their types. Whether the format, version and id are
// acceptable is left to the caller.
tavix_core::Result<RawSuggestion> read_raw_suggestion(const json::Node& node) {
    return json::read_record<RawSuggestion>(node);
}

json::Value to_json(const std::optional<Refusal>& refusal) {
    if (!refusal) return nullptr;
    json::Value object = json::Value::object();
    object["code"] = refusal->code;
    object["reason"] = refusal->reason;
    return object;
}

// The tests go from the field to the number: is the key known, may it be entered, is it one
// number, then unit, provenance and limits. The limits come after the unit because they are
// compared without conversion.
std::optional<Refusal> check_value(std::span<const FieldDef> fields, const SuggestedValue& value) {
    const auto field =
        std::find_if(fields.begin(), fields.end(), [&](const FieldDef& f) { return f.key == value.key; });
    // Must return here, since everything below reads through `field`.
    if (field == fields.end()) {
        return Refusal{"unknown_key", fmt::format("Ombrel has no field called {}.", value.key)};
    }
    const auto& label = field->label;
    if (field->role == Role::RunCondition) {
        return Refusal{"run_condition", fmt::format("{} belongs to a firing, not to the propellant. It is set when you "
                                                    "predict, in Brakel, and recorded per test in Oskul.",
                                                    label)};
    }
    // The key is in the registry, yet it shares the code of an unknown one; only the sentence
    // tells the two cases apart.
    if (field->role == Role::Derived || field->role == Role::ComputedAtPrediction) {
        return Refusal{"unknown_key",
                       fmt::format("{} is worked out, not entered, so there is nothing to suggest.", label)};
    }
    // The registry's burn-rate law and its particle sizes per ingredient line are not single numbers.
    if (!field->components.empty() || field->key == "particles" || field->key == "burn_rate_law") {
        return Refusal{"unknown_key", fmt::format("{} is not a single number, so it cannot be suggested as one. Fit "
                                                  "or enter it in Ombrel.",
                                                  label)};
    }
    // Has to precede the limits: each comparison with NaN is false, so NaN would slip through all
    // of them.
    if (!std::isfinite(value.value)) return Refusal{"outside_physical", "The value is not a number."};
    const auto& unit = field->unit_si;
    // Units are compared as exact text. A suggestion that names no unit has the empty text and
    // passes only where the field's own unit is empty.
    if (value.unit != unit) {
        return Refusal{"wrong_unit",
                       fmt::format("Sent in \"{}\"; Ombrel takes {} only in \"{}\". It is not converted, because a "
                                   "silent conversion is how a temperature in Celsius ends up stored as kelvin.",
                                   value.unit, label, unit)};
    }
    if (!one_of(VALUE_PROVENANCES, value.provenance)) {
        return Refusal{"not_allowed_provenance",
                       fmt::format("\"{}\" is not a provenance a suggested value can carry: only measured, literature "
                                   "or estimated.",
                                   value.provenance)};
    }
    const auto& physical = field->limits.physical;
    const double number = value.value;
    // Each limit applies only when it is set. With `min` at 0 the number 0 passes; with
    // `min_exclusive` at 0 it is refused.
    if ((physical.min && number < *physical.min) || (physical.max && number > *physical.max) ||
        (physical.min_exclusive && number <= *physical.min_exclusive) ||
        (physical.max_exclusive && number >= *physical.max_exclusive)) {
        return Refusal{"outside_physical",
                       fmt::format("{} {} is physically impossible for {}.", plain_decimal(number), unit, label)};
    }
    // Both ends are allowed: for a range of 10 to 20, 10 and 20 pass and 20.1 is refused. A field
    // without a plausible range skips this test. Coming after the physical limits, it leaves an
    // impossible number with the stronger reason.
    if (const auto range = field->plausible(); range && (number < range->first || number > range->second)) {
        return Refusal{"outside_plausible",
                       fmt::format("{} {} is outside the plausible range for {}, {} to {}.", plain_decimal(number),
                                   unit, label, plain_decimal(range->first), plain_decimal(range->second))};
    }
    return std::nullopt;
}

// Provenance is tested before the kind, so an unknown kind with a bad provenance is refused for
// its provenance.
std::optional<Refusal> check_item(std::string_view kind, const json::Value& item, std::string_view propellant_id) {
    const std::string provenance = text_of(item, "provenance");
    if (!one_of(FIT_PROVENANCES, provenance)) {
        return Refusal{"not_allowed_provenance",
                       fmt::format("\"{}\" is not a provenance a fit can carry: it is fitted, or the weakest of its "
                                   "firings (synthetic, fictitious, estimated).",
                                   provenance)};
    }
    if (!one_of(ITEM_KINDS, kind)) {
        return Refusal{"unknown_kind",
                       fmt::format("This Ombrel does not know what a \"{}\" item is. A newer Ombrel may.", kind)};
    }
    if (kind == "burn_rate_law") return check_burn_rate_law(item);
    if (kind == "erosive_calibration") return check_calibration(item, propellant_id);
    // Only "validation" can reach this line, because `ITEM_KINDS` has ruled out other words and
    // the two kinds above have returned.
    return check_validation(item, propellant_id);
}

std::optional<Refusal> check_law(const json::Value& law, std::string_view subject) {
    const auto a = finite_number(law, "a_mm_s");
    const auto n = finite_number(law, "n");
    const auto p_ref = finite_number(law, "p_ref_Pa");
    // Tests whether a number was found, not whether it is zero, so n = 0 goes on to the range
    // tests.
    if (!a || !n || !p_ref) {
        return malformed(fmt::format(
            "{} does not state a, n and the reference pressure, so it cannot be compared with this recipe's.",
            subject));
    }
    if (*a <= 0 || *p_ref <= 0) {
        return Refusal{"outside_physical",
                       fmt::format("{} has a burn rate or reference pressure of zero or less.", subject)};
    }
    // The exponent must lie from 0 up to but not including 1: 0 and 0.35 pass, while 1 and -0.1
    // are refused.
    if (*n < 0 || *n >= 1) {
        return Refusal{"outside_plausible",
                       fmt::format("{} has a pressure exponent of {}. A propellant with n at or above 1 burns unstably "
                                   "in a motor, and below 0 is not a base-rate law.",
                                   subject, plain_decimal(*n))};
    }
    return std::nullopt;
}

// Works on items that fail their checks too, since missing parts read as empty text. A law
// labelled "Mix A" gives "Burn-rate law: Mix A", one without a label just "Burn-rate law", and an
// unknown kind is shown as it was sent.
std::string item_label(std::string_view kind, const json::Value& item) {
    if (kind == "burn_rate_law") {
        const auto* law = member(item, "law");
        const std::string label = law != nullptr ? text_of(*law, "label") : std::string();
        return label.empty() ? std::string("Burn-rate law") : "Burn-rate law: " + label;
    }
    if (kind == "erosive_calibration") return "Erosive constants for " + text_of(item, "method");
    if (kind == "validation") return "Validation of " + text_of(item, "method");
    return std::string(kind);
}

// The length test alone would let empty text through; the lower bound of one character comes from
// `safe_id`. Text of 40 characters can pass, 41 cannot.
bool plain_id(std::string_view text) {
    // The characters of a safe id, at most 40 of them.
    return text.size() <= LONGEST_PLAIN_ID && safe_id(text);
}

std::vector<std::string> batch_ids(const json::Value& batches) {
    std::vector<std::string> ids;
    if (!batches.is_array()) return ids;
    for (const auto& batch : batches) {
        const auto* id = member(batch, "id");
        // An entry without a string id is passed over rather than refused, so it does not count as
        // a batch of its own.
        if (id != nullptr && id->is_string()) ids.push_back(id->get<std::string>());
    }
    // `unique` drops only equal neighbours, so the sort must come first: b2, b1, b2 becomes b1,
    // b2, b2 and then b1, b2.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace ombrel_lib::exchange
