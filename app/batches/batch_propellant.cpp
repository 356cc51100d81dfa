/*
 * Reads and writes the propellant reference a batch carries, and checks that reference against the
 * shared library on disk. The check without a folder finds the library folder and passes it to the
 * other overload, which scans the entries and ends in success or in one of two messages for the
 * user.
 */
#include "app/batches/batch_propellant.hpp"

#include <fmt/format.h>

#include "app/platform/library.hpp"
#include "tavix_core/record_fields.hpp"

namespace ombrel_lib::exchange {

namespace json = tavix_core::json;

tavix_core::Result<BatchPropellant> read_batch_propellant(const json::Node& node) {
    return json::read_record<BatchPropellant>(node);
}

json::Value to_json(const BatchPropellant& propellant) {
    return json::to_value(propellant);
}

}  // namespace ombrel_lib::exchange

namespace ombrel_lib {

tavix_core::Result<void> library_has(const exchange::BatchPropellant& propellant) {
    const auto folder = shared_folder("Velmora", "Propellants");
    if (!folder) return folder.error();
    return library_has(*folder, propellant);
}

tavix_core::Result<void> library_has(const std::filesystem::path& folder, const exchange::BatchPropellant& propellant) {
    // Stays empty when no entry has the id, which selects the first message below. With revisions
    // 2 and 3 in the library and 5 asked for, it ends at 3 and the second message names both 3 and
    // 5.
    std::optional<std::uint32_t> highest;
    for (const auto& entry : library::read_entries(folder)) {
        if (entry.id != propellant.id) continue;
        if (entry.revision == propellant.revision) return tavix_core::ok();
        if (!highest || entry.revision > *highest) highest = entry.revision;
    }
    if (!highest) {
        return tavix_core::fail(
            "This recipe is not in Brakel's library. Add it on the Export page first, so Oskul and Brakel can find "
            "the propellant a batch is made of.");
    }
    return tavix_core::fail(fmt::format(
        "Brakel's library has revision {} of this propellant, not {}. Add the recipe to the library again on the "
        "Export page, then log the batch.",
        *highest, propellant.revision));
}

}  // namespace ombrel_lib
