#include <variant>

#include "app/commands/commands.hpp"
#include "app/formulation/custom_store.hpp"

namespace ombrel_lib {
namespace {

// An ingredient id, or null for a new ingredient.
Result<std::optional<std::uint64_t>> read_optional_id(const json::Value& value) {
    if (value.is_null()) return std::optional<std::uint64_t>();
    auto id = read_integer(value);
    if (!id) return std::move(id).error();
    return std::optional<std::uint64_t>(*id);
}

Result<CustomInput> read_custom_input(const json::Node& node) {
    CustomInput input;
    RecordFields fields(node, "CustomInput");
    fields.optional("id", read_optional_id, input.id);
    fields.required("name", read_text, input.name);
    fields.required("formula", read_text, input.formula);
    fields.required("dhf_cal_g", read_number, input.dhf_cal_g);
    fields.required("density_g_cc", read_number, input.density_g_cc);
    fields.required("category", read_text, input.category);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return input;
}

Outcome list_ingredients(const CommandContext& context) {
    return ingredient_list(context.state);
}

Outcome save_custom_ingredient(const CommandContext& context, CustomInput input) {
    auto saved = save_custom(context.state, input);
    if (!saved) return Outcome::failure(std::move(saved.error().message));
    return json::Value(*saved);
}

Outcome delete_custom_ingredient(const CommandContext& context, std::uint64_t id) {
    if (auto deleted = delete_custom(context.state, id); !deleted)
        return Outcome::failure(std::move(deleted.error().message));
    return json::Value();
}

}  // namespace

void add_ingredient_commands(CommandTable& table) {
    table.add(command("list_ingredients", Mode::Sync, list_ingredients));
    table.add(
        command("save_custom_ingredient", Mode::Sync, save_custom_ingredient, arg::record("input", read_custom_input)));
    table.add(command("delete_custom_ingredient", Mode::Sync, delete_custom_ingredient, arg::integer("id")));
}

}  // namespace ombrel_lib
