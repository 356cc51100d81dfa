/*
 * Carries a call from its name to its reply. `Dispatcher` finds the command in the table and runs
 * it through `run_guarded`, which turns exceptions into failure outcomes. A synchronous command
 * replies before `dispatch` returns; an asynchronous one runs on the pool and sends its reply to
 * the main thread. The helpers in between match argument keys to parameters and trace keys given
 * twice to the argument they spoil. An `Outcome` holds either a JSON value or ready text, parsed
 * only on demand.
 */
#include "app/platform/dispatcher.hpp"

#include <cstdio>
#include <exception>

#include <fmt/format.h>

#include "app/platform/task_pool.hpp"
#include "tavix_core/fault.hpp"

namespace ombrel_lib {

Outcome Outcome::written(std::string text) {
    Outcome outcome{json::Value()};
    // A set `text_` is what marks the outcome as text; `result_` then stays null and is not
    // consulted.
    outcome.text_ = std::make_shared<Text>();
    outcome.text_->text = std::move(text);
    return outcome;
}

const json::Value& Outcome::result() const {
    if (!text_) return result_;
    // Copies of an outcome share one `Text`, possibly across threads; `call_once` lets one of them
    // parse while the others wait for the value.
    std::call_once(text_->read,
                   [&] { text_->value = json::parse_document(text_->text, {.places = false}).value().value; });
    return text_->value;
}

std::string Outcome::result_text() const {
    return text_ ? text_->text : json::dump(result_);
}

void Outcome::append_result(std::string& out) const {
    if (text_) {
        out += text_->text;
    } else {
        out += json::dump(result_);
    }
}

namespace {

Outcome run_guarded(const Command& command, const CommandContext& context, const Call& call) {
    try {
        return command.run(context, Arguments(call.args, call.repeated_keys));
    } catch (const tavix_core::ProgramFault& fault) {
        std::fprintf(stderr, "ombrel: program fault in command %s: %s\n", command.name.c_str(), fault.what());
        // A fault's text goes out as it stands, without the prefix that the other exceptions get
        // below.
        return Outcome::failure(fault.what());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ombrel: command %s failed: %s\n", command.name.c_str(), error.what());
        return Outcome::failure(fmt::format("The command {} failed: {}", command.name, error.what()));
    }
}

}  // namespace

void CommandTable::add(Command command) {
    // Copied first, because `command` is moved from in the next statement while the name is still
    // needed as the key and in the message.
    auto name = command.name;
    if (!commands_.emplace(name, std::move(command)).second) {
        throw tavix_core::ProgramFault(fmt::format("the command {} is in the table twice", name));
    }
}

const Command* CommandTable::find(std::string_view name) const {
    const auto found = commands_.find(name);
    // Points into the map, whose entries keep their address when others are added; tasks on the
    // pool rely on this pointer.
    return found == commands_.end() ? nullptr : &found->second;
}

std::string lower_camel(std::string_view snake_case) {
    std::string key;
    bool capital = false;
    for (const char c : snake_case) {
        if (c == '_') {
            // An underscore before the first letter is dropped without raising it, so `_a_b` gives
            // `aB`. A digit uses up the capital: `x_1a` gives `x1a`.
            capital = !key.empty();
            continue;
        }
        key += capital && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        capital = false;
    }
    return key;
}

RepeatedKeys repeated_keys_under(const json::Document& document, std::string_view pointer) {
    RepeatedKeys under;
    for (const auto& [object, key] : document.repeated_keys) {
        const std::string_view at(object);
        if (at == pointer) {
            under.emplace_back("", key);
        } else if (at.size() > pointer.size() && at.starts_with(pointer) && at[pointer.size()] == '/') {
            // The slash check keeps siblings apart: under `/args`, the object `/args/items/0`
            // becomes `/items/0`, while `/argsx` is left out.
            under.emplace_back(std::string(at.substr(pointer.size())), key);
        }
    }
    return under;
}

namespace detail {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

const json::Value* member(const json::Value& args, std::string_view key) {
    // Arguments that are no object count as having no members, so a required parameter is reported
    // missing and an optional one is absent. A member holding null is still found.
    if (!args.is_object()) return nullptr;
    const auto found = args.find(key);
    return found == args.end() ? nullptr : &*found;
}

std::optional<std::string> repeated_in(const RepeatedKeys& repeated, std::string_view key, bool generic) {
    const std::string inside = json::member_pointer("", key);
    for (const auto& [object, repeated_key] : repeated) {
        // The argument's own key given twice is refused even for a generic value, since it is
        // unclear which value was meant.
        if (object.empty() && repeated_key == key) return repeated_key;
        if (generic) continue;
        // Matches the argument's value itself or anything deeper; for `item`, `/item/0` counts and
        // `/items` does not.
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
        // Runs and replies on the calling thread, so a slow handler holds up the caller.
        call.reply(run_guarded(*command, context, call));
        return true;
    }
    // The task holds what it needs itself: it may finish after the dispatcher is gone.
    pool_.submit([to_main_thread = to_main_thread_, command, &state = state_, call = std::move(call)]() mutable {
        // Built inside the task because it refers to the host, which the moved `call` keeps alive
        // until the task ends.
        const CommandContext context{*call.host, state};
        // Shared so that copying the function sent to the main thread does not copy the whole
        // result.
        auto outcome = std::make_shared<Outcome>(run_guarded(*command, context, call));
        to_main_thread([reply = std::move(call.reply), outcome] { reply(*outcome); });
    });
    return true;
}

void Dispatcher::call(Call call) {
    // Reply and name are copied before the move: when `dispatch` returns false, the call it was
    // given is already gone.
    auto reply = call.reply;
    auto name = call.name;
    if (!dispatch(std::move(call))) reply(Outcome::failure(unknown_command(name)));
}

}  // namespace ombrel_lib
