#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavix_core/json.hpp"

// What the exhaust looks like: particles, halide acids and water, flame-colour emitters.
// Percentages are grams per 100 g of propellant.
namespace tavix_core::appearance {

enum class SmokeClass : std::uint8_t { Smoky, ReducedSmoke, MinimumSmoke };

// "Smoky", "ReducedSmoke", "MinimumSmoke"
std::string_view smoke_name(SmokeClass smoke);

struct Emitter {
    std::string species;       // the product species' name as the species set spells it
    std::string element;       // "sodium"
    std::string color;         // "yellow"
    double chamber_ppm = 0.0;  // moles per million moles of gas
    double exhaust_ppm = 0.0;
};

struct Appearance {
    double condensed_wt = 0.0;
    std::vector<std::pair<std::string, double>> condensed;  // (species, percent), largest first
    double soot_wt = 0.0;
    double glow_wt = 0.0;
    double hcl_wt = 0.0;
    double hf_wt = 0.0;
    double h2o_wt = 0.0;
    SmokeClass smoke = SmokeClass::MinimumSmoke;
    std::vector<Emitter> emitters;  // strongest first
};

json::Value to_json(const Emitter& emitter);
json::Value to_json(const Appearance& appearance);

}  // namespace tavix_core::appearance
