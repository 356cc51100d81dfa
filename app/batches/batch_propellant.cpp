#include "app/batches/batch_propellant.hpp"

namespace ombrel_lib::exchange {

namespace json = tavix_core::json;

json::Read<BatchPropellant> read_batch_propellant(const json::Node& node) {
    BatchPropellant propellant;
    json::RecordFields fields(node, "BatchPropellant", 3);
    fields.required("id", json::read_text, propellant.id);
    fields.required("revision", json::read_u32, propellant.revision);
    fields.required("name", json::read_text, propellant.name);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return propellant;
}

json::Value to_json(const BatchPropellant& propellant) {
    json::Value object = json::Value::object();
    object["id"] = propellant.id;
    object["revision"] = propellant.revision;
    object["name"] = propellant.name;
    return object;
}

}  // namespace ombrel_lib::exchange
