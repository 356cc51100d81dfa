#pragma once
#include <vector>

#include "tavix_core/ingredient.hpp"
#include "tavix_core/json.hpp"
#include "tavix_data/presets.hpp"

// The preset propellants as the page lists them.
namespace ombrel_lib {

// Each preset as a PresetDto, in order: every item takes the position of the first ingredient whose name
// equals its ingredient name byte for byte as its `index`. A preset with an item that names no ingredient is
// left out; `recipe` is written only for a preset that has one.
tavix_core::json::Value preset_list(const std::vector<tavix_data::presets::Preset>& presets,
                                    const std::vector<tavix_core::ingredient::Ingredient>& ingredients);

}  // namespace ombrel_lib
