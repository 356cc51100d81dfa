#include "tavix_core/appearance.hpp"

#include "tavix_core/fault.hpp"

namespace tavix_core::appearance {

std::string_view smoke_name(SmokeClass smoke) {
    switch (smoke) {
        case SmokeClass::Smoky:
            return "Smoky";
        case SmokeClass::ReducedSmoke:
            return "ReducedSmoke";
        case SmokeClass::MinimumSmoke:
            return "MinimumSmoke";
    }
    throw ProgramFault("unknown smoke class");
}

json::Value to_json(const Emitter& emitter) {
    json::Value value = json::Value::object();
    value["species"] = emitter.species;
    value["element"] = emitter.element;
    value["color"] = emitter.color;
    value["chamber_ppm"] = json::number(emitter.chamber_ppm);
    value["exhaust_ppm"] = json::number(emitter.exhaust_ppm);
    return value;
}

json::Value to_json(const Appearance& appearance) {
    json::Value condensed = json::Value::array();
    for (const auto& [name, percent] : appearance.condensed)
        condensed.push_back(json::Value::array({name, json::number(percent)}));
    json::Value emitters = json::Value::array();
    for (const Emitter& emitter : appearance.emitters) emitters.push_back(to_json(emitter));

    json::Value value = json::Value::object();
    value["condensed_wt"] = json::number(appearance.condensed_wt);
    value["condensed"] = std::move(condensed);
    value["soot_wt"] = json::number(appearance.soot_wt);
    value["glow_wt"] = json::number(appearance.glow_wt);
    value["hcl_wt"] = json::number(appearance.hcl_wt);
    value["hf_wt"] = json::number(appearance.hf_wt);
    value["h2o_wt"] = json::number(appearance.h2o_wt);
    value["smoke"] = smoke_name(appearance.smoke);
    value["emitters"] = std::move(emitters);
    return value;
}

}  // namespace tavix_core::appearance
