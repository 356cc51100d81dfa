#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "app/platform/host.hpp"
#include "tavix_core/json.hpp"
#include "tavix_core/record.hpp"
#include "tavix_core/record_fields.hpp"
#include "tavix_core/result.hpp"

// The command dispatcher: the table of the page's commands, the binding of each call's JSON arguments
// to the handler's parameters, and the running of synchronous commands in place and asynchronous ones on
// the task pool.
namespace ombrel_lib {

namespace json = tavix_core::json;
// The custom store's state (app/formulation): the dispatcher only hands it on to the handlers.
class AppState;
class TaskPool;

// What a handler answers: a JSON result, or an error text that the page shows unchanged. A large
// result may come as its text, written straight from the handler's records: it then goes to the page
// as it is, without a value made of it.
class Outcome {
public:
    Outcome(json::Value result) : result_(std::move(result)) {}
    // A result as the JSON text `json::dump` writes for it.
    static Outcome written(std::string text);
    static Outcome failure(std::string text) { return failure(tavix_core::Error(std::move(text))); }
    // The error of a failed result, its text shown as it stands.
    static Outcome failure(tavix_core::Error error) {
        Outcome outcome{json::Value()};
        outcome.status_ = std::move(error);
        return outcome;
    }
    bool ok() const { return status_.has_value(); }
    // The result as a value; one given as text is read from it the first time it is asked for.
    const json::Value& result() const;
    // The result's text, as `json::dump` writes it.
    std::string result_text() const;
    // The same text added to `out`, without a copy of its own.
    void append_result(std::string& out) const;
    const std::string& error() const { return status_.error().message; }

private:
    struct Text {
        std::string text;
        std::once_flag read;
        json::Value value;
    };

    json::Value result_;
    std::shared_ptr<Text> text_;  // shared by copies, read once whichever asks first
    tavix_core::Result<void> status_;
};

// What the shell hands a handler besides its arguments.
struct CommandContext {
    Host& host;
    AppState& state;
};

enum class Mode { Sync, Async };

// Each key given twice in one object of a call's arguments: (JSON pointer of that object, counted from the
// arguments object itself, "" for it; the key). The arguments keep the later value of each.
using RepeatedKeys = std::vector<std::pair<std::string, std::string>>;

// The most the text of one call may hold: the page's largest recipe documents and texts stay far below it.
// A longer call is refused before it is read, with `CALL_TOO_LARGE`.
inline constexpr std::size_t CALL_TEXT_LIMIT = 32u << 20;
inline constexpr std::string_view CALL_TOO_LARGE = "The request is larger than 32 MiB.";

// The repeated keys of `document` inside the value at `pointer`, with pointers counted from that value.
RepeatedKeys repeated_keys_under(const json::Document& document, std::string_view pointer);

inline const RepeatedKeys NO_REPEATED_KEYS{};

// The arguments of one call: the JSON object, and the keys its text gave twice. Both are borrowed for the
// length of the call.
struct Arguments {
    Arguments(const json::Value& object, const RepeatedKeys& keys_given_twice = NO_REPEATED_KEYS)
        : value(object), repeated(keys_given_twice) {}
    const json::Value& value;
    const RepeatedKeys& repeated;
};

struct Command {
    std::string name;
    Mode mode;
    // Reads the arguments and runs the handler; an argument error is answered without running it.
    std::function<Outcome(const CommandContext&, const Arguments& args)> run;
};

class CommandTable {
public:
    // A name given twice is a program fault.
    void add(Command command);
    const Command* find(std::string_view name) const;

private:
    std::map<std::string, Command, std::less<>> commands_;
};

// "chamber_t_k" -> "chamberTK": the page's key for a handler's parameter.
std::string lower_camel(std::string_view snake_case);

// Arguments are read by the record readers of tavix_core; a reader takes a json::Node or a json::Value.
using json::duplicate_field;
using json::invalid_type;
using json::invalid_value;
using json::missing_field;
using json::read_any;
using json::read_array;
using json::read_boolean;
using json::read_integer;
using json::read_list;
using json::read_number;
using json::read_object;
using json::read_text;
using json::RecordFields;
using tavix_core::Error;
using tavix_core::Result;

// The page's records are only read; each lists its fields once (tavix_core/record_fields.hpp) with these
// kinds, and is read with `json::read_record`.
using json::boolean_field;
using json::integer_field;
using json::number_field;
using json::text_field;

// The parameters of a table entry. Each is named as the handler's parameter, in snake case; the page
// sends it under its lower-camel key.
namespace arg {

template <typename T>
struct Param {
    std::string key;
    std::function<Result<T>(const json::Node&)> read;
    // A generic value (an object, array or anything taken whole) keeps the later of two equal keys inside
    // it; a record refuses them.
    bool generic = false;
};

// Absent when the key is missing or the value is null; the handler receives std::optional<T>.
template <typename T>
struct Optional {
    Param<T> param;
};

template <typename Reader>
auto record(std::string_view parameter, Reader read) {
    using T = typename json::ReadResult<Reader>::value_type;
    return Param<T>{lower_camel(parameter),
                    [read = std::move(read)](const json::Node& node) { return json::read_with(read, node); }};
}
// A value taken whole: equal keys inside it are not refused.
template <typename T>
Param<T> generic(Param<T> param) {
    param.generic = true;
    return param;
}
inline Param<std::string> text(std::string_view parameter) {
    return record(parameter, read_text);
}
inline Param<double> number(std::string_view parameter) {
    return record(parameter, read_number);
}
inline Param<std::uint64_t> integer(std::string_view parameter) {
    return record(parameter, read_integer);
}
inline Param<bool> boolean(std::string_view parameter) {
    return record(parameter, read_boolean);
}
inline Param<json::Value> object(std::string_view parameter) {
    return generic(record(parameter, read_object));
}
inline Param<json::Value> array(std::string_view parameter) {
    return generic(record(parameter, read_array));
}
inline Param<json::Value> any(std::string_view parameter) {
    return generic(record(parameter, read_any));
}

template <typename T>
Optional<T> optional(Param<T> param) {
    return {std::move(param)};
}

}  // namespace arg

namespace detail {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
const json::Value* member(const json::Value& args, std::string_view key);
// The first key given twice that refuses the argument `key`: given twice in the arguments object itself,
// or, unless the argument is generic, inside its value.
std::optional<std::string> repeated_in(const RepeatedKeys& repeated, std::string_view key, bool generic);

template <typename T>
tavix_core::Result<T> bind(const arg::Param<T>& param, const json::Value& args, const RepeatedKeys& repeated,
                           std::string_view command) {
    if (const auto key = repeated_in(repeated, param.key, param.generic)) {
        return tavix_core::fail(invalid_args(param.key, command, duplicate_field(*key)));
    }
    const json::Value* value = member(args, param.key);
    if (value == nullptr) return tavix_core::fail(invalid_args(param.key, command, missing_field(param.key)));
    auto read = param.read(*value);
    if (!read) {
        return tavix_core::fail(invalid_args(param.key, command, read.error().message));
    }
    return std::move(*read);
}

template <typename T>
tavix_core::Result<std::optional<T>> bind(const arg::Optional<T>& optional, const json::Value& args,
                                          const RepeatedKeys& repeated, std::string_view command) {
    const json::Value* value = member(args, optional.param.key);
    if ((value == nullptr || value->is_null()) && !repeated_in(repeated, optional.param.key, true)) {
        return std::optional<T>{};
    }
    auto bound = bind(optional.param, args, repeated, command);
    if (!bound) return std::move(bound).error();
    return std::optional<T>(std::move(*bound));
}

// Reads the parameters from the `I`th on, in order, and calls the handler with the values read before them
// and after; the first refusal is the answer and the handler does not run.
template <std::size_t I, typename Handler, typename Params, typename... Values>
Outcome bind_from(const Handler& handler, const CommandContext& context, const Arguments& args,
                  std::string_view command, const Params& params, Values&&... values) {
    if constexpr (I == std::tuple_size_v<Params>) {
        return handler(context, std::move(values)...);
    } else {
        auto value = bind(std::get<I>(params), args.value, args.repeated, command);
        if (!value) return Outcome::failure(std::move(value).error());
        return bind_from<I + 1>(handler, context, args, command, params, std::move(values)..., std::move(*value));
    }
}

}  // namespace detail

// One entry of the command table: the handler is called with the context and then one value per
// parameter, in order, once every argument has been read:
//   command("delete_custom_ingredient", Mode::Sync, delete_custom_ingredient, arg::integer("id"))
template <typename Handler, typename... Params>
Command command(std::string name, Mode mode, Handler handler, Params... params) {
    auto run = [name, handler, params = std::tuple{params...}](const CommandContext& context,
                                                               const Arguments& args) -> Outcome {
        return detail::bind_from<0>(handler, context, args, name, params);
    };
    return Command{std::move(name), mode, std::move(run)};
}

// One call from the page (or from ombrel-cmd).
struct Call {
    std::string name;
    json::Value args;
    // The platform side of this call: events, dialogs, the window.
    std::shared_ptr<Host> host;
    // Called exactly once, on the main thread, unless the program ends first.
    std::function<void(const Outcome&)> reply;
    // The keys the arguments' text gave twice, which `args` no longer shows.
    RepeatedKeys repeated_keys = {};
};

// The shell's refusal of a name that is not in the table.
std::string unknown_command(std::string_view name);

class Dispatcher {
public:
    // `to_main_thread` runs a piece of work on the main thread (later, when called from another one). The
    // table and the state must outlive every task of the pool.
    Dispatcher(const CommandTable& table, TaskPool& pool, AppState& state,
               std::function<void(std::function<void()>)> to_main_thread);

    // For a name in the table the call is answered, at once (synchronous) or later from its task on the
    // pool (asynchronous), and true is returned. For any other name nothing is answered: false.
    bool dispatch(Call call);
    // `dispatch`, with the shell's own refusal for an unknown name.
    void call(Call call);

private:
    const CommandTable& table_;
    TaskPool& pool_;
    AppState& state_;
    std::function<void(std::function<void()>)> to_main_thread_;
};

}  // namespace ombrel_lib
