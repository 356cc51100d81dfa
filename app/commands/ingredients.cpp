#include <variant>

#include "app/commands/commands.hpp"
#include "app/custom_store.hpp"

namespace ombrel_lib {
namespace {

Read<CustomInput> read_custom_input(const json::Value& value) {
    if (!value.is_object()) return ArgumentError{invalid_type(value, "struct CustomInput")};
    CustomInput input;
    std::optional<ArgumentError> refusal;
    const auto field = [&]<typename T>(const char* key, Read<T> (*read)(const json::Value&), T& into) {
        if (refusal) return;
        const auto found = value.find(key);
        if (found == value.end()) {
            refusal = ArgumentError{missing_field(key)};
            return;
        }
        auto got = read(*found);
        if (auto* error = std::get_if<ArgumentError>(&got)) {
            refusal = std::move(*error);
        } else {
            into = std::move(std::get<T>(got));
        }
    };
    if (const auto id = value.find("id"); id != value.end() && !id->is_null()) {
        std::uint64_t given = 0;
        field("id", read_integer, given);
        input.id = given;
    }
    field("name", read_text, input.name);
    field("formula", read_text, input.formula);
    field("dhf_cal_g", read_number, input.dhf_cal_g);
    field("density_g_cc", read_number, input.density_g_cc);
    field("category", read_text, input.category);
    if (refusal) return std::move(*refusal);
    return input;
}

Outcome list_ingredients(const CommandContext& context) {
    return ingredient_list(context.state);
}

Outcome save_custom_ingredient(const CommandContext& context, CustomInput input) {
    auto saved = save_custom(context.state, input);
    if (auto* message = std::get_if<std::string>(&saved)) return Outcome::failure(std::move(*message));
    return json::Value(std::get<std::uint64_t>(saved));
}

Outcome delete_custom_ingredient(const CommandContext& context, std::uint64_t id) {
    if (auto error = delete_custom(context.state, id)) return Outcome::failure(std::move(*error));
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
