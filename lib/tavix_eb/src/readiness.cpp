/*
 * Judges whether a method can be used with what a document holds. evaluate works in passes whose
 * order matters: it judges the requirements, then lets derived inputs depend on those first
 * results, then judges the constants, which look at the finished requirement rows, and at last
 * sorts and sums up. Rows begin in base_row as missing, and the rules move them to another state
 * or leave them there with a reason. Work carries the first pass's states and provenances to
 * derive.
 */
#include "tavix_eb/readiness.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "tavix_core/text.hpp"

// The readiness rules: one row per requirement whose condition holds and one per method constant, each
// judged on the value, its provenance and the field's limits; then the status and the class note.
namespace tavix_eb::readiness {
namespace {

// A met row has a value good enough to leave the status alone; a caveat is usable but holds the
// status down.
constexpr std::string_view MET = "met";
constexpr std::string_view CAVEAT = "caveat";
// The one state that is counted in missing_count, and one such row makes the method not ready.
constexpr std::string_view MISSING = "missing";
constexpr std::string_view INFO = "info";
// Not counted as missing, though it keeps a method from being characterized.
constexpr std::string_view BLOCKED = "blocked";

// Two numbers closer than this are the same setting of a condition.
constexpr double CONDITION_TOLERANCE = 1e-12;
// A document value within this share of a literature default (at least this much absolutely) is the default.
constexpr double DEFAULT_TOLERANCE = 1e-12;

// Reasons that keep a present value from being met even when its provenance is good enough.
constexpr std::array<std::string_view, 5> QUALIFYING_REASONS = {"default", "outside_typical", "plausible_override",
                                                                "literature_default", "fit_below_acceptance"};

// The views refer to string literals, so a Status can be copied freely.
struct Status {
    std::string_view code;
    std::string_view label;
    std::string_view mark;
};
// The four outcomes run from worst to best, in the order status_of tries them.
constexpr Status NOT_READY = {"not_ready", "Not ready", "\u25CB"};
constexpr Status WITH_ESTIMATES = {"can_predict_with_estimates", "Can predict, with estimates", "\u25D1"};
constexpr Status CAN_PREDICT = {"can_predict", "Can predict", "\u25CF"};
constexpr Status CHARACTERIZED = {"characterized", "Characterized", "\u25C9"};

// Relies on the order of the enumerators: measured, fitted, computed and literature are strong,
// while estimated, synthetic and fictitious are not.
bool strong(Provenance provenance) {
    return provenance <= Provenance::Literature;
}

std::string name_of(Provenance provenance) {
    return std::string(provenance::name(provenance));
}

const FieldDef* field_of(std::span<const FieldDef> fields, std::string_view key) {
    for (const auto& field : fields) {
        if (field.key == key) return &field;
    }
    return nullptr;
}

std::string joined(const std::vector<std::string>& list) {
    std::string text;
    for (const auto& item : list) {
        if (!text.empty()) text += ", ";
        text += item;
    }
    return text;
}

// The map's ordering takes std::string keys, so the view is copied for the lookup. The pointer
// leads into the map.
const Known* find(const std::map<std::string, Known>& map, std::string_view key) {
    const auto found = map.find(std::string(key));
    return found == map.end() ? nullptr : &found->second;
}

// The class band of `class_name` in a field's limits: an object keyed by class holding [low, high], or a
// list of {class, low, high}. Anything else is no band.
std::optional<std::pair<double, double>> class_band(const json::Value& typical, const std::string& class_name) {
    if (typical.is_object()) {
        const auto band = typical.find(class_name);
        // In the object form a malformed band ends the search, as a class has one entry there.
        if (band == typical.end() || !band->is_array() || band->size() != 2) return std::nullopt;
        if (!(*band)[0].is_number() || !(*band)[1].is_number()) return std::nullopt;
        return std::pair{(*band)[0].get<double>(), (*band)[1].get<double>()};
    }
    if (!typical.is_array()) return std::nullopt;
    for (const auto& band : typical) {
        if (!band.is_object()) continue;
        const auto named = band.find("class");
        const auto low = band.find("low");
        const auto high = band.find("high");
        // In the list form a malformed or foreign entry is passed over, so the first complete band
        // of the class is the one used.
        if (named == band.end() || !named->is_string() || *named != class_name) continue;
        if (low == band.end() || high == band.end() || !low->is_number() || !high->is_number()) continue;
        return std::pair{low->get<double>(), high->get<double>()};
    }
    return std::nullopt;
}

// The value of a field another one's bound refers to: from the values, or the run conditions when the
// values do not have it. None when it is nowhere or has no number.
std::optional<double> referenced_value(const Document& document, std::string_view key) {
    // An entry without a number ends the search here; the run conditions are not asked in its
    // place.
    if (const Known* known = find(document.values, key)) return known->value;
    if (document.run_conditions) {
        if (const Known* known = find(*document.run_conditions, key)) return known->value;
    }
    return std::nullopt;
}

// The evaluation's working state: the rows so far, and each requirement row's state and the provenance
// of its document value, by key.
struct Work {
    // evaluate fills the two maps in its first pass and derive leaves them as they are, so a
    // derived row is judged on its inputs' first states, whatever the order of the rows.
    std::vector<Row> rows;
    std::map<std::string, std::string, std::less<>> states;
    std::map<std::string, Provenance, std::less<>> provenances;
};

// A document value: its limits, then its provenance.
void judge_value(Row& row, const Known& known, const Requirement& requirement, const FieldDef* field,
                 const Document& document) {
    row.value = known.value;
    row.provenance = name_of(known.provenance);
    row.detail = known.detail;
    // Must come before the limits are checked, because a "plausible_override" among these reasons
    // is what spares a value from rejection.
    row.reasons.insert(known.reasons.begin(), known.reasons.end());

    // An entry without a number, or a key with no field, has no limits to meet and is judged on
    // provenance alone.
    if (field != nullptr && known.value) {
        const double v = *known.value;
        const fields::Physical& physical = field->limits.physical;
        // min and max accept the bound itself and the exclusive pair refuses it: for a value of 0,
        // a min of 0 passes and a min_exclusive of 0 fails.
        const bool outside_physical = (physical.min && *physical.min > v) || (physical.max && v > *physical.max) ||
                                      (physical.min_exclusive && *physical.min_exclusive >= v) ||
                                      (physical.max_exclusive && v >= *physical.max_exclusive);
        if (outside_physical) row.reasons.insert("outside_physical");

        bool cross_failed = false;
        // Here the bound is another field's value, and equality fails: against a reference of 300,
        // a value of 300 is refused and 301 passes. A reference that cannot be found checks
        // nothing.
        if (physical.min_exclusive_ref) {
            const auto reference = referenced_value(document, *physical.min_exclusive_ref);
            if (reference && *reference >= v) cross_failed = true;
        }
        if (physical.max_exclusive_ref) {
            const auto reference = referenced_value(document, *physical.max_exclusive_ref);
            if (reference && *reference <= v) cross_failed = true;
        }
        if (cross_failed) row.reasons.insert("cross_check_failed");

        // The softer limits are tried only when the hard ones pass, so an impossible value is not
        // also called implausible or untypical.
        bool rejected = outside_physical || cross_failed;
        if (!rejected) {
            if (const auto plausible = field->plausible();
                plausible && (plausible->first > v || v > plausible->second)) {
                // A written override lets the value stand, as a caveat.
                if (!row.reasons.contains("plausible_override")) {
                    row.reasons.insert("outside_plausible");
                    rejected = true;
                }
            }
            // The typical band of the class adds a reason and does not reject. It is also checked
            // when the plausible range has just refused the value.
            if (document.class_) {
                const auto band = class_band(field->limits.typical_by_class, *document.class_);
                if (band && (band->first > v || v > band->second)) row.reasons.insert("outside_typical");
            }
        }
        // The refused value and its provenance stay on the row for display. Since the reason is
        // not "absent", derive will not put a derived result in its place.
        if (rejected) {
            row.state = MISSING;
            return;
        }
    }

    // The requirement's own list wins over the field's. The last arm names a list known to be
    // empty, which lets the reference bind without a temporary, and an empty list accepts any
    // provenance.
    const std::vector<std::string>& acceptable = !requirement.acceptable_for_met.empty()
                                                     ? requirement.acceptable_for_met
                                                 : field != nullptr ? field->acceptable_for_met
                                                                    : requirement.acceptable_for_met;
    const bool acceptable_provenance =
        acceptable.empty() || std::find(acceptable.begin(), acceptable.end(), *row.provenance) != acceptable.end();
    if (!strong(known.provenance)) row.reasons.insert(*row.provenance);
    // Reasons brought along by the document value count here as well as those added above.
    const bool qualified = std::any_of(QUALIFYING_REASONS.begin(), QUALIFYING_REASONS.end(),
                                       [&](std::string_view code) { return row.reasons.contains(std::string(code)); });
    // All three tests must pass. A literature value is strong, yet where the list is fitted and
    // measured it ends as a caveat.
    row.state = acceptable_provenance && strong(known.provenance) && !qualified ? MET : CAVEAT;
}

// No document value: a default, an optional input, or missing.
void judge_absence(Row& row, const Requirement& requirement, const FieldDef* field) {
    // A default or an optional flag on the requirement takes precedence; the field's own optional
    // flag is consulted when it has neither.
    if (!requirement.default_ && !requirement.optional) {
        if (field != nullptr && field->optional) {
            row.state = INFO;
            row.reasons.insert("optional_default");
            // A default that is not a number leaves the row without a value, though it still
            // counts as information and not as missing.
            if (field->default_value && field->default_value->is_number())
                row.value = field->default_value->get<double>();
            row.detail = "Left at its default.";
        } else {
            // The state stays at the missing that base_row set, and derive looks for this very
            // reason before working a row out from its inputs.
            row.reasons.insert("absent");
        }
        return;
    }
    row.state = INFO;
    row.reasons.insert("optional_default");
    row.value = requirement.default_value;
    // Shown on the row only. evaluate records provenances from document values, so a defaulted
    // input does not weaken what is derived from it.
    row.provenance = name_of(Provenance::Estimated);
    row.detail = requirement.default_ && requirement.default_->is_string()
                     ? fmt::format("Defaults to {}.", requirement.default_->get<std::string>())
                     : "Left at the method's own default.";
}

// The role decides where a value is sought before anything is judged.
Row requirement_row(const Requirement& requirement, std::span<const FieldDef> fields, const Document& document) {
    const FieldDef* field = field_of(fields, requirement.key);
    Row row = base_row(requirement.key, requirement.role, field);
    const Known* known = nullptr;
    switch (requirement.role) {
        // Returns before any lookup, so a document value under this key is neither shown nor
        // judged.
        case Role::ComputedAtPrediction:
            row.state = INFO;
            row.reasons.insert("computed_at_prediction");
            row.detail = "Worked out when you predict, from the motor design.";
            return row;
        case Role::RunCondition:
            // No set of run conditions at all differs from a set that lacks this key. In the first
            // case the row is information and a value from the document is shown unjudged; in the
            // second it goes on to be judged.
            if (!document.run_conditions) {
                row.state = INFO;
                row.reasons.insert("supplied_at_prediction");
                row.detail =
                    "Supplied when you predict in Brakel; it defaults to the burn law's conditioning temperature.";
                if (const Known* value = find(document.values, requirement.key)) row.value = value->value;
                return row;
            }
            // The run conditions come first and the document's values second, the reverse of
            // referenced_value.
            known = find(*document.run_conditions, requirement.key);
            if (known == nullptr) known = find(document.values, requirement.key);
            break;
        default:
            known = find(document.values, requirement.key);
            break;
    }
    if (known != nullptr) {
        judge_value(row, *known, requirement, field, document);
    } else {
        judge_absence(row, requirement, field);
    }
    return row;
}

// A derived input waits on the inputs it is worked out from; one missing for want of a value, whose
// inputs are all there, is derived from them.
void derive(Row& row, std::span<const FieldDef> fields, const Work& work) {
    // Leaves alone a key without a field, a field with no inputs, and one computed at prediction.
    const FieldDef* field = field_of(fields, row.key);
    if (field == nullptr || field->derived_from.empty() || field->role == Role::ComputedAtPrediction) return;
    std::vector<std::string> blocking;
    for (const auto& input : field->derived_from) {
        const auto state = work.states.find(input);
        // An input with no recorded state blocks just like a missing one. That covers an input the
        // method does not require and one whose condition does not hold.
        if (state == work.states.end() || state->second == MISSING) blocking.push_back(input);
    }
    if (!blocking.empty()) {
        // A met value was supplied directly and does not need its inputs. In any other state the
        // row becomes blocked, even a caveat that has a value.
        if (row.state == MET) return;
        std::sort(blocking.begin(), blocking.end());
        row.state = BLOCKED;
        // Replaces the earlier reasons, so "absent" does not linger beside the block.
        row.reasons = {"blocked"};
        row.detail = "Blocked by " + joined(blocking);
        row.blocked_by = std::move(blocking);
        return;
    }
    // A value the limits rejected stays rejected: only a row without a value is derived.
    if (row.state != MISSING || !row.reasons.contains("absent")) return;
    // An input can be present without a provenance here, for instance when it rests on a default;
    // it is then left out of the ranking.
    std::vector<Provenance> inputs;
    for (const auto& input : field->derived_from) {
        if (const auto provenance = work.provenances.find(input); provenance != work.provenances.end()) {
            inputs.push_back(provenance->second);
        }
    }
    const auto weakest = provenance::weakest(inputs);
    // With no provenance to pass on, the row stays missing even though nothing blocks it.
    if (!weakest) return;
    row.provenance = name_of(*weakest);
    row.detail = "Derived from " + joined(field->derived_from) + ".";
    // The row inherits its weakest input: fitted and estimated inputs give a caveat with the
    // reason "estimated", fitted and literature ones give met. No number is calculated here, so
    // the row's value stays empty.
    if (strong(*weakest)) {
        row.state = MET;
        row.reasons.clear();
    } else {
        row.state = CAVEAT;
        row.reasons = {name_of(*weakest)};
    }
}

// A document value for a constant: judged by its provenance, and qualified when the calibration's search
// ran out.
void fitted_rule(Row& row, const Constant& constant, const ConstantValue& entry, const Document& document) {
    row.value = entry.value;
    // A value that does not say where it came from is treated as an estimate.
    if (!entry.provenance) {
        row.provenance = name_of(Provenance::Estimated);
        row.reasons.insert("estimated");
        if (constant.calibratable) row.reasons.insert("uncalibrated");
        row.state = CAVEAT;
    } else {
        const Provenance provenance = *entry.provenance;
        row.provenance = name_of(provenance);
        if (provenance == Provenance::Measured || provenance == Provenance::Fitted) {
            row.state = MET;
        } else if (strong(provenance)) {
            // A computed or literature value is good enough unless the constant is meant to be
            // fitted; then it stands as a caveat marked "uncalibrated".
            row.state = constant.calibratable ? CAVEAT : MET;
            if (constant.calibratable) row.reasons.insert("uncalibrated");
        } else {
            row.reasons.insert(name_of(provenance));
            if (constant.calibratable) row.reasons.insert("uncalibrated");
            row.state = CAVEAT;
        }
    }
    // Comes last so that it overrides the state chosen above, even met. The flag belongs to the
    // document, so it touches each constant judged by this rule.
    if (document.calibration_exhausted) {
        row.reasons.insert("calibration_exhausted");
        row.detail =
            "The search ran out before it settled, so this is the best value it reached, not the best there is. "
            "Calibrate again, or with firings further apart in mass flux.";
        row.state = CAVEAT;
    }
}

// A constant worked out from the propellant's properties: blocked while any of them has no value.
void computed_rule(Row& row, const Constant& constant, const MethodSpec& spec, const Document& document,
                   std::span<const Row> rows) {
    // The propellant keys are gathered in full as well as the blocking ones, because they serve
    // below as the inputs when the constant names none.
    std::vector<std::string> blocking;
    std::vector<std::string> propellant_inputs;
    for (const auto& requirement : spec.requirements) {
        if (requirement.role != Role::Propellant) continue;
        propellant_inputs.push_back(requirement.key);
        // Tests for an entry under the key, not for a number in it.
        if (!document.values.contains(requirement.key)) blocking.push_back(requirement.key);
    }
    if (!blocking.empty()) {
        std::sort(blocking.begin(), blocking.end());
        row.state = BLOCKED;
        row.reasons.insert("blocked");
        row.detail = "Computed from the properties; blocked by " + joined(blocking);
        row.blocked_by = std::move(blocking);
        return;
    }
    // computed_from narrows whose caveats count against the constant; the block above looks at the
    // propellant requirements whatever it says.
    const std::vector<std::string>& inputs =
        constant.computed_from.empty() ? propellant_inputs : constant.computed_from;
    // `rows` must hold the requirement rows after derive, or a caveat inherited from an input
    // would go unnoticed.
    const bool estimated = std::any_of(rows.begin(), rows.end(), [&](const Row& other) {
        return other.state == CAVEAT && std::find(inputs.begin(), inputs.end(), other.key) != inputs.end();
    });
    row.state = estimated ? CAVEAT : MET;
    if (estimated) row.reasons.insert("estimated");
    row.provenance = name_of(Provenance::Computed);
    row.detail = "Computed from the propellant's properties.";
}

std::string equals_text(const json::Value& equals) {
    // Text is shown without its quotes and other values as JSON: the setting "fit" reads as fit,
    // the number 2 as 2.
    return equals.is_string() ? equals.get<std::string>() : json::dump(equals);
}

Status status_of(const std::vector<Row>& rows, std::uint64_t missing, const MethodSpec& spec,
                 const Document& document) {
    if (missing > 0) return NOT_READY;
    // A constant's caveat does not count here, as its row has the role "constant"; it is caught by
    // the next test.
    const bool estimates = std::any_of(rows.begin(), rows.end(), [](const Row& row) {
        return row.state == CAVEAT &&
               (row.role == fields::name(Role::Base) || row.role == fields::name(Role::Propellant));
    });
    if (estimates) return WITH_ESTIMATES;
    // Catches what is left, such as a caveat on a constant or a run condition, or a blocked row.
    // Predicting is possible, but the method cannot be called characterized.
    const bool qualified =
        std::any_of(rows.begin(), rows.end(), [](const Row& row) { return row.state != MET && row.state != INFO; });
    if (qualified) return CAN_PREDICT;
    // Clean rows are not enough for the top status: the method names the proof it needs, and a
    // calibration whose search ran out does not supply it.
    const bool calibrated =
        spec.characterized_requires == "calibration" && document.calibrated && !document.calibration_exhausted;
    const bool validated = spec.characterized_requires == "validation" && document.validated;
    return calibrated || validated ? CHARACTERIZED : CAN_PREDICT;
}

std::string class_note(const MethodSpec& spec, const Document& document) {
    // An empty note means there is nothing to warn of, either because the method names no classes
    // or because the propellant's class is among them.
    if (spec.classes.empty()) return "";
    const std::string classes = joined(spec.classes);
    if (!document.class_) {
        return fmt::format("This method was developed on {}, and Ombrel cannot tell which class this propellant is.",
                           classes);
    }
    if (std::find(spec.classes.begin(), spec.classes.end(), *document.class_) != spec.classes.end()) return "";
    return fmt::format("Not established for this propellant class ({}). This method was developed on {}.",
                       *document.class_, classes);
}

}  // namespace

Row base_row(std::string_view key, Role role, const FieldDef* field) {
    Row row;
    row.key = std::string(key);
    row.role = std::string(fields::name(role));
    // Rules that find no value rely on this starting state and add just a reason, as the fit-only
    // case in constant_row does.
    row.state = MISSING;
    row.kind = "input";
    if (field == nullptr) {
        row.label = row.key;
        return row;
    }
    row.label = field->label;
    row.symbol = field->symbol;
    row.unit = field->unit_si;
    row.help_id = field->help_id;
    // Empty parts are skipped together with their separator: an owner with an app, no screen and a
    // field shows the app and the field with one separator between them.
    for (const std::string* part : {&field->owner.app, &field->owner.screen, &field->owner.field}) {
        if (part->empty()) continue;
        if (!row.owner.empty()) row.owner += " \u203A ";
        row.owner += *part;
    }
    if (!field->estimators.empty()) row.estimator = field->estimators.front();
    return row;
}

// Tries the sources from the most to the least specific: the document's number, the constant's
// default number, the document's choice, then the default choice. When none can decide, the
// condition holds, so an unknown setting keeps a requirement in view.
bool condition_holds(const std::optional<RequiredWhen>& condition,
                     const std::map<std::string, ConstantValue>& constants, const MethodSpec& spec) {
    if (!condition) return true;
    const json::Value& equals = condition->equals;
    const auto entry = constants.find(condition->param);
    const ConstantValue* given = entry == constants.end() ? nullptr : &entry->second;
    if (given != nullptr && given->value) {
        // A number given by the document settles the matter: against a condition on text it gives
        // false and does not go on to the choices.
        return equals.is_number() && std::fabs(*given->value - equals.get<double>()) < CONDITION_TOLERANCE;
    }
    if (equals.is_number()) {
        const auto constant = std::find_if(spec.constants.begin(), spec.constants.end(),
                                           [&](const Constant& known) { return known.name == condition->param; });
        // Reached when the document gives no number, so a setting left untouched is taken at the
        // method's default: equals 1 with a default of 1.0 holds.
        if (constant != spec.constants.end() && constant->default_value) {
            return std::fabs(*constant->default_value - equals.get<double>()) < CONDITION_TOLERANCE;
        }
    }
    // A number with nothing to compare it to, a flag or a null ends here and the condition holds.
    if (!equals.is_string()) return true;
    const std::string& setting = equals.get_ref<const std::string&>();
    if (given != nullptr && given->choice) return *given->choice == setting;
    if (const auto choice = spec.default_choices.find(condition->param); choice != spec.default_choices.end()) {
        return choice->second == setting;
    }
    return true;
}

// `rows` are those built so far, which computed_rule searches for caveats among its inputs. None
// means that the constant has nothing to show.
std::optional<Row> constant_row(const Constant& constant, const MethodSpec& spec, std::span<const FieldDef> fields,
                                const Document& document, std::span<const Row> rows) {
    // A setting changes what the model needs; it is not a value to find.
    if (!constant.allowed.empty()) return std::nullopt;
    // Without a policy or a default there is neither a value nor a task to report.
    if (constant.policy == Policy::None && !constant.default_value) return std::nullopt;

    Row row = base_row(constant.name, Role::Propellant, field_of(fields, constant.name));
    // Replaces the role passed to base_row, which keeps constants out of the propellant test in
    // status_of.
    row.role = "constant";
    row.kind = "constant";
    row.allowed = constant.allowed;
    const auto found = document.constants.find(constant.name);
    const ConstantValue* entry = found == document.constants.end() ? nullptr : &found->second;
    if (entry != nullptr && entry->choice) {
        row.choice = entry->choice;
    } else {
        row.choice = constant.default_choice;
    }
    // The note is a starting point. Cases that set their own detail replace it, while fitted_rule
    // keeps it unless the calibration ran out.
    row.detail = constant.note;
    const std::optional<double> given = entry != nullptr ? entry->value : std::nullopt;

    switch (constant.policy) {
        case Policy::Universal:
        case Policy::None:
            row.state = INFO;
            row.reasons.insert("universal_constant");
            // The default is shown even if the document holds another value, as a fixed constant
            // is not the user's to set.
            row.value = constant.default_value;
            row.detail = constant.policy == Policy::Universal ? "Universal: fixed by the paper, nothing to supply."
                                                              : "This method needs no calibrated constant.";
            break;
        case Policy::Provisional:
            row.state = INFO;
            row.reasons.insert("provisional");
            // The method's default is preferred, and the document's value fills in when there is
            // none.
            row.value = constant.default_value ? constant.default_value : given;
            row.detail = "Provisional: the method is not verified yet.";
            break;
        case Policy::LiteratureDefault: {
            const auto& fallback = constant.default_value;
            // The tolerance has a floor: for a default of 0.02 it is 1e-12, for 5000 it is 5e-9.
            // Without a default, a given value differs by definition.
            const bool differs = given && (!fallback || std::fabs(*given - *fallback) >
                                                            std::max(std::fabs(*fallback), 1.0) * DEFAULT_TOLERANCE);
            // A value equal to the default is still reported as the literature default and
            // uncalibrated, so copying the default into the document does not pass for a
            // calibration.
            if (differs) {
                fitted_rule(row, constant, *entry, document);
                break;
            }
            row.state = CAVEAT;
            row.value = fallback;
            row.provenance = constant.default_provenance ? name_of(*constant.default_provenance) : "literature";
            row.reasons.insert("literature_default");
            row.reasons.insert("uncalibrated");
            row.detail = fallback ? fmt::format("Literature default {}, not calibrated for this propellant.",
                                                tavix_core::text::plain_decimal(*fallback))
                                  : "Literature default, not calibrated for this propellant.";
            break;
        }
        case Policy::FitOnly:
            // Without a value the state stays missing, which makes the whole method not ready.
            if (given) {
                fitted_rule(row, constant, *entry, document);
                break;
            }
            row.reasons.insert("not_fitted");
            row.detail = "No universal value exists: this has to be fitted to your own erosive tests.";
            break;
        case Policy::ComputedOrFitted:
            // A supplied value wins over computing it, whatever the condition says.
            if (given) {
                fitted_rule(row, constant, *entry, document);
            } else if (constant.required_when && condition_holds(constant.required_when, document.constants, spec)) {
                // Here the condition names the setting under which nothing computes the constant.
                // When it holds, the row stays missing; with no condition, or one that fails, the
                // constant is computed.
                const std::string& param = constant.required_when->param;
                row.reasons.insert("not_fitted");
                row.detail =
                    fmt::format("With {} set to {}, nothing computes this: supply it from a fit, or set {} back.",
                                param, equals_text(constant.required_when->equals), param);
            } else {
                computed_rule(row, constant, spec, document, rows);
            }
            break;
    }
    return row;
}

Readiness evaluate(const MethodSpec& spec, std::span<const FieldDef> fields, const Document& document) {
    Work work;
    // Enough room for the largest case, as a requirement or a constant adds at most one row.
    work.rows.reserve(spec.requirements.size() + spec.constants.size());
    for (const auto& requirement : spec.requirements) {
        // A requirement whose condition fails leaves neither a row nor a state, and derive then
        // counts it as blocking.
        if (!condition_holds(requirement.required_when, document.constants, spec)) continue;
        Row row = requirement_row(requirement, fields, document);
        work.states.insert_or_assign(requirement.key, row.state);
        if (const Known* known = find(document.values, requirement.key)) {
            work.provenances.insert_or_assign(requirement.key, known->provenance);
        }
        work.rows.push_back(std::move(row));
    }
    // A pass of its own, because an input may stand later in the list than the row that depends on
    // it.
    for (Row& row : work.rows) derive(row, fields, work);
    // Follows derive so that constants see the final requirement states. The view of the rows is
    // used only during the call, before the new row is appended.
    for (const auto& constant : spec.constants) {
        if (auto row = constant_row(constant, spec, fields, document, work.rows)) work.rows.push_back(std::move(*row));
    }
    // Mixes constants and requirements into one list by key; on equal keys the requirement stays
    // first, since it was added first.
    std::stable_sort(work.rows.begin(), work.rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });

    Readiness readiness;
    // Counted after the constants are in, so an unfitted constant weighs as much as an absent
    // input.
    readiness.missing_count = static_cast<std::uint64_t>(
        std::count_if(work.rows.begin(), work.rows.end(), [](const Row& row) { return row.state == MISSING; }));
    const Status status = status_of(work.rows, readiness.missing_count, spec, document);
    readiness.method = spec.code;
    readiness.name = spec.name;
    readiness.status = status.code;
    readiness.status_label = status.label;
    readiness.mark = status.mark;
    // Moved only after the count and the status have been taken from the rows.
    readiness.rows = std::move(work.rows);
    readiness.provisional = spec.provisional;
    readiness.characterized_requires = spec.characterized_requires;
    readiness.class_note = class_note(spec, document);
    readiness.source = "live";
    readiness.run_conditions = document.run_conditions ? "present" : "absent";
    return readiness;
}

}  // namespace tavix_eb::readiness
