#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tavix_core/json.hpp"
#include "tavix_core/record.hpp"
#include "tavix_core/record_fields.hpp"
#include "tavix_core/result.hpp"
#include "tavix_eb/provenance.hpp"

namespace ombrel_lib::exchange {

// A value measured on one batch after it was cast.
struct Measured {
    double value = 0.0;
    std::string unit;        // "kg/m3" for the density
    std::string provenance;  // the name of a provenance level, held as the text it was given as
    tavix_eb::provenance::Source source;

    bool operator==(const Measured&) const = default;
};

// Property key to value; std::map keeps the keys in ascending byte order.
using MeasuredValues = std::map<std::string, Measured>;

// Nothing when a batch may carry the value under `key`, else the one text that says why not. The cast
// density "rho_p", measured, in kg/m3 from 500 to 4000, is the only value a batch carries.
tavix_core::Result<void> check_measured(std::string_view key, const Measured& measured);

// An object ("source" may be absent: a value the user typed) or [value, unit, provenance(, source)].
tavix_core::Result<Measured> read_measured(const tavix_core::json::Node& node);
// An object of measured values; a key given twice keeps its later value.
tavix_core::Result<MeasuredValues> read_measured_values(const tavix_core::json::Node& node);

// "value" (null when not finite), "unit", "provenance", "source" ("note" only when there is one).
tavix_core::json::Value to_json(const Measured& measured);
// The keys in ascending byte order; {} when there are none.
tavix_core::json::Value to_json(const MeasuredValues& values);
// Measured values as a field of a record.
inline const auto measured_values_field =
    tavix_core::json::field_kind(read_measured_values, [](const MeasuredValues& values) { return to_json(values); });

}  // namespace ombrel_lib::exchange
