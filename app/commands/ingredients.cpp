/*
 * Lists the ingredients and saves or deletes the user's own ones, all through the state in the
 * command context. The page's input is read into a CustomInput by the field list below before the
 * save handler runs, so a malformed record does not reach the store.
 */
#include <variant>

#include "app/commands/commands.hpp"
#include "app/formulation/custom_store.hpp"

namespace ombrel_lib {

// The field list json::read_record<CustomInput> works from. It stays outside the unnamed
// namespace, because lookup by argument type does not search inside one. Only the id may be left
// out; the other keys are required.
void fields(auto& each, json::Of<CustomInput> auto& input) {
    each.record("CustomInput");
    // An ingredient id, or null for a new ingredient.
    each.optional("id", input.id, json::nullable(integer_field));
    each.required("name", input.name, text_field);
    each.required("formula", input.formula, text_field);
    each.required("dhf_cal_g", input.dhf_cal_g, number_field);
    each.required("density_g_cc", input.density_g_cc, number_field);
    each.required("category", input.category, text_field);
}

namespace {

Outcome list_ingredients(const CommandContext& context) {
    return ingredient_list(context.state);
}

// Creating and changing share this command: the id in the input tells them apart, and the answer
// is the value save_custom gives back.
Outcome save_custom_ingredient(const CommandContext& context, CustomInput input) {
    auto saved = save_custom(context.state, input);
    if (!saved) return Outcome::failure(std::move(saved.error().message));
    return json::Value(*saved);
}

// Success has nothing to report, so it answers null; a failed delete answers with the store's
// message.
Outcome delete_custom_ingredient(const CommandContext& context, std::uint64_t id) {
    if (auto deleted = delete_custom(context.state, id); !deleted)
        return Outcome::failure(std::move(deleted.error().message));
    return json::Value();
}

}  // namespace

void add_ingredient_commands(CommandTable& table) {
    table.add(command("list_ingredients", Mode::Sync, list_ingredients));
    table.add(command("save_custom_ingredient", Mode::Sync, save_custom_ingredient,
                      arg::record("input", json::read_record<CustomInput>)));
    table.add(command("delete_custom_ingredient", Mode::Sync, delete_custom_ingredient, arg::integer("id")));
}

}  // namespace ombrel_lib
