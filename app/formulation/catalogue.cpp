/*
 * Turns presets into JSON by joining each preset's items to the ingredient list by name.
 * preset_list builds one object per preset through preset_dto, which looks up every item with
 * position_of. The resulting indexes are positions in the vector passed in, so they hold only for
 * a list in that same order.
 */
#include "app/formulation/catalogue.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace ombrel_lib {
namespace {

namespace json = tavix_core::json;

std::optional<std::size_t> position_of(const std::vector<tavix_core::ingredient::Ingredient>& ingredients,
                                       std::string_view name) {
    // Scans from the front for each lookup; with names A, B, C, looking up C gives 2.
    for (std::size_t index = 0; index < ingredients.size(); ++index) {
        if (ingredients[index].name == name) return index;
    }
    return std::nullopt;
}

std::optional<json::Value> preset_dto(const tavix_data::presets::Preset& preset,
                                      const std::vector<tavix_core::ingredient::Ingredient>& ingredients) {
    json::Value items = json::Value::array();
    for (const auto& item : preset.items) {
        const auto index = position_of(ingredients, item.ingredient);
        // Drops the items built so far too, so a preset is never listed with part of its
        // percentages missing.
        if (!index) return std::nullopt;
        json::Value dto = json::Value::object();
        dto["index"] = *index;
        dto["name"] = item.ingredient;
        dto["percent"] = json::number(item.percent);
        items.push_back(std::move(dto));
    }
    json::Value dto = json::Value::object();
    dto["name"] = preset.name;
    dto["family"] = preset.family;
    dto["description"] = preset.description;
    dto["source"] = preset.source;
    dto["chamber_psi"] = json::number(preset.chamber_psi);
    dto["items"] = std::move(items);
    if (preset.recipe) dto["recipe"] = *preset.recipe;
    return dto;
}

}  // namespace

json::Value preset_list(const std::vector<tavix_data::presets::Preset>& presets,
                        const std::vector<tavix_core::ingredient::Ingredient>& ingredients) {
    json::Value list = json::Value::array();
    for (const auto& preset : presets) {
        // A skipped preset leaves no null or gap: if the second of three is dropped, the third
        // lands at position 1, so list positions need not match those in presets.
        if (auto dto = preset_dto(preset, ingredients)) list.push_back(std::move(*dto));
    }
    return list;
}

}  // namespace ombrel_lib
