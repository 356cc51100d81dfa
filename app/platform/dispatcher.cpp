#include "app/platform/dispatcher.hpp"

#include <cmath>
#include <cstdio>
#include <exception>

#include <fmt/format.h>

#include "app/platform/task_pool.hpp"
#include "tavix_core/fault.hpp"

namespace ombrel_lib {
namespace {

std::string described(const json::Value& value) {
    switch (value.type()) {
        case json::Value::value_t::null:
            return "null";
        case json::Value::value_t::boolean:
            return fmt::format("boolean `{}`", json::dump(value));
        case json::Value::value_t::string:
            return fmt::format("string {}", json::dump(value));
        case json::Value::value_t::number_integer:
        case json::Value::value_t::number_unsigned:
        case json::Value::value_t::number_float:
            return fmt::format("number `{}`", json::dump(value));
        case json::Value::value_t::object:
            return "object";
        case json::Value::value_t::array:
            return "array";
        default:
            return "value";
    }
}

constexpr std::string_view whole_number = "a whole number, zero or above";

Outcome run_guarded(const Command& command, const CommandContext& context, const Call& call) {
    try {
        return command.run(context, Arguments(call.args, call.repeated_keys));
    } catch (const tavix_core::ProgramFault& fault) {
        std::fprintf(stderr, "ombrel: program fault in command %s: %s\n", command.name.c_str(), fault.what());
        return Outcome::failure(fault.what());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ombrel: command %s failed: %s\n", command.name.c_str(), error.what());
        return Outcome::failure(fmt::format("The command {} failed: {}", command.name, error.what()));
    }
}

}  // namespace

void CommandTable::add(Command command) {
    auto name = command.name;
    if (!commands_.emplace(name, std::move(command)).second) {
        throw tavix_core::ProgramFault(fmt::format("the command {} is in the table twice", name));
    }
}

const Command* CommandTable::find(std::string_view name) const {
    const auto found = commands_.find(name);
    return found == commands_.end() ? nullptr : &found->second;
}

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> names;
    for (const auto& [name, command] : commands_) names.push_back(name);
    return names;
}

std::string lower_camel(std::string_view snake_case) {
    std::string key;
    bool capital = false;
    for (const char c : snake_case) {
        if (c == '_') {
            capital = !key.empty();
            continue;
        }
        key += capital && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        capital = false;
    }
    return key;
}

std::string missing_field(std::string_view key) {
    return fmt::format("missing field `{}`", key);
}

std::string duplicate_field(std::string_view key) {
    return fmt::format("duplicate field `{}`", key);
}

RepeatedKeys repeated_keys_under(const json::Document& document, std::string_view pointer) {
    RepeatedKeys under;
    for (const auto& [object, key] : document.repeated_keys) {
        const std::string_view at(object);
        if (at == pointer) {
            under.emplace_back("", key);
        } else if (at.size() > pointer.size() && at.starts_with(pointer) && at[pointer.size()] == '/') {
            under.emplace_back(std::string(at.substr(pointer.size())), key);
        }
    }
    return under;
}

std::string invalid_type(const json::Value& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", described(value), expected);
}

std::string invalid_value(const json::Value& value, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", described(value), expected);
}

Read<std::string> read_text(const json::Value& value) {
    if (!value.is_string()) return ArgumentError{invalid_type(value, "a string")};
    return value.get<std::string>();
}

Read<double> read_number(const json::Value& value) {
    if (!value.is_number()) return ArgumentError{invalid_type(value, "a number")};
    return value.get<double>();
}

Read<std::uint64_t> read_integer(const json::Value& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < 0) return ArgumentError{invalid_value(value, whole_number)};
        return static_cast<std::uint64_t>(number);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^64 is the first double past the largest unsigned 64-bit value.
        if (number >= 0 && number < 18446744073709551616.0 && std::floor(number) == number) {
            return static_cast<std::uint64_t>(number);
        }
        return ArgumentError{invalid_value(value, whole_number)};
    }
    return ArgumentError{invalid_type(value, whole_number)};
}

Read<bool> read_boolean(const json::Value& value) {
    if (!value.is_boolean()) return ArgumentError{invalid_type(value, "a boolean")};
    return value.get<bool>();
}

Read<json::Value> read_object(const json::Value& value) {
    if (!value.is_object()) return ArgumentError{invalid_type(value, "an object")};
    return value;
}

Read<json::Value> read_array(const json::Value& value) {
    if (!value.is_array()) return ArgumentError{invalid_type(value, "an array")};
    return value;
}

Read<json::Value> read_any(const json::Value& value) {
    return value;
}

namespace detail {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

const json::Value* member(const json::Value& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    const auto found = args.find(key);
    return found == args.end() ? nullptr : &*found;
}

std::optional<std::string> repeated_in(const RepeatedKeys& repeated, std::string_view key, bool generic) {
    const std::string inside = json::member_pointer("", key);
    for (const auto& [object, repeated_key] : repeated) {
        if (object.empty() && repeated_key == key) return repeated_key;
        if (generic) continue;
        if (object == inside || (object.starts_with(inside) && object[inside.size()] == '/')) return repeated_key;
    }
    return std::nullopt;
}

}  // namespace detail

std::string unknown_command(std::string_view name) {
    return fmt::format("command `{}` not found", name);
}

Dispatcher::Dispatcher(const CommandTable& table, TaskPool& pool, AppState& state,
                       std::function<void(std::function<void()>)> to_main_thread)
    : table_(table), pool_(pool), state_(state), to_main_thread_(std::move(to_main_thread)) {}

bool Dispatcher::dispatch(Call call) {
    const Command* command = table_.find(call.name);
    if (command == nullptr) return false;
    if (command->mode == Mode::Sync) {
        const CommandContext context{*call.host, state_};
        call.reply(run_guarded(*command, context, call));
        return true;
    }
    // The task holds what it needs itself: it may finish after the dispatcher is gone.
    pool_.submit([to_main_thread = to_main_thread_, command, &state = state_, call = std::move(call)]() mutable {
        const CommandContext context{*call.host, state};
        auto outcome = std::make_shared<Outcome>(run_guarded(*command, context, call));
        to_main_thread([reply = std::move(call.reply), outcome] { reply(*outcome); });
    });
    return true;
}

void Dispatcher::call(Call call) {
    auto reply = call.reply;
    auto name = call.name;
    if (!dispatch(std::move(call))) reply(Outcome::failure(unknown_command(name)));
}

}  // namespace ombrel_lib
