#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "tavix_core/json.hpp"
#include "tavix_core/record.hpp"
#include "tavix_core/record_fields.hpp"
#include "tavix_core/result.hpp"

namespace ombrel_lib::exchange {

// The propellant a logged batch names: an entry of the shared propellant library at one revision.
struct BatchPropellant {
    std::string id;              // the propellant id of the shared library ("vmp_" and 24 hex digits)
    std::uint32_t revision = 0;  // the library revision the batch was mixed to; 0 names none
    std::string name;

    bool operator==(const BatchPropellant&) const = default;
};

// {"id", "revision", "name"}, every key required, or [id, revision, name]; written in that order.
void fields(auto& each, tavix_core::json::Of<BatchPropellant> auto& propellant) {
    namespace json = tavix_core::json;
    each.record("BatchPropellant");
    each.required("id", propellant.id, json::text_field);
    each.required("revision", propellant.revision, json::u32_field);
    each.required("name", propellant.name, json::text_field);
}

tavix_core::Result<BatchPropellant> read_batch_propellant(const tavix_core::json::Node& node);
tavix_core::json::Value to_json(const BatchPropellant& propellant);

}  // namespace ombrel_lib::exchange

namespace ombrel_lib {

// Success when the shared propellant library (Documents/Velmora/Propellants) holds the propellant's id,
// letter case counting, at its revision; otherwise the text that tells the user what to do.
tavix_core::Result<void> library_has(const exchange::BatchPropellant& propellant);
// The same for the library in `folder`.
tavix_core::Result<void> library_has(const std::filesystem::path& folder, const exchange::BatchPropellant& propellant);

}  // namespace ombrel_lib
