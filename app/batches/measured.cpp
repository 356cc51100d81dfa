/*
 * Converts values measured on a batch to and from JSON and decides which of them a batch may
 * carry. Reading and checking are separate steps: the readers test only the shape of the JSON, so
 * a value with another key or unit still loads, and check_measured has to be called before the
 * value is relied on.
 */
#include "app/batches/measured.hpp"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "tavix_core/record_fields.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib::exchange {
namespace {

namespace json = tavix_core::json;
using tavix_core::Error;

constexpr std::string_view DENSITY_KEY = "rho_p";
constexpr std::string_view DENSITY_UNIT = "kg/m3";
constexpr double LIGHTEST_DENSITY = 500.0;   // kg/m3
constexpr double HEAVIEST_DENSITY = 4000.0;  // kg/m3

}  // namespace

// The tests run from key to unit to provenance to number, and the first that fails gives the
// message. The later ones can therefore take the key to be the density and the number to be in
// kg/m3.
tavix_core::Result<void> check_measured(std::string_view key, const Measured& measured) {
    using tavix_core::fail;
    if (key != DENSITY_KEY) return fail(fmt::format("A batch cannot carry a measured {}.", key));
    if (measured.unit != DENSITY_UNIT) {
        return fail(fmt::format("A batch's {} is in {}, not {}.", key, DENSITY_UNIT, measured.unit));
    }
    if (measured.provenance != "measured") return fail("A batch carries only values measured on it.");
    // Catches NaN and the infinities as well as zero and negatives, so the range test below
    // compares ordinary numbers.
    if (!std::isfinite(measured.value) || !(measured.value > 0.0)) {
        return fail(fmt::format("The measured {} must be a number above zero.", key));
    }
    // Both limits are themselves accepted. 1.70 g/cm3 is 1700 kg/m3 and passes, while a bare 1.7
    // is above zero but under 500 and gets the hint about units.
    if (measured.value < LIGHTEST_DENSITY || measured.value > HEAVIEST_DENSITY) {
        return fail(fmt::format(
            "{} kg/m3 is not a propellant density. On the Batch log it is entered in g/cm3, for example 1.70.",
            tavix_core::text::plain_decimal(measured.value)));
    }
    return tavix_core::ok();
}

void fields(auto& each, json::Of<Measured> auto& measured) {
    each.record("Measured");
    each.required("value", measured.value, json::f64_field);
    each.required("unit", measured.unit, json::text_field);
    each.required("provenance", measured.provenance, json::text_field);
    each.optional("source", measured.source,
                  json::field_kind(tavix_eb::provenance::read_source, [](const tavix_eb::provenance::Source& source) {
                      return tavix_eb::provenance::to_json(source);
                  }));
}

tavix_core::Result<Measured> read_measured(const json::Node& node) {
    return json::read_record<Measured>(node);
}

tavix_core::Result<MeasuredValues> read_measured_values(const json::Node& node) {
    // Unlike a single Measured, the collection has no array form, since each value needs its key.
    if (!node.value().is_object()) return json::placed(Error{json::invalid_type(node.value(), "a map")}, node);
    MeasuredValues values;
    for (const auto& member : node.members()) {
        auto measured = read_measured(member.value);
        // One unreadable value fails the whole map, with the error placed at that member.
        if (!measured) return json::placed(std::move(measured).error(), member.value);
        values.insert_or_assign(std::string(member.key), std::move(*measured));
    }
    return values;
}

json::Value to_json(const Measured& measured) {
    return json::to_value(measured);
}

json::Value to_json(const MeasuredValues& values) {
    json::Value object = json::Value::object();
    for (const auto& [key, measured] : values) object[key] = to_json(measured);
    return object;
}

}  // namespace ombrel_lib::exchange
