// One request line as `ombrel-cmd --stdio` and the bridge take it: read, its arguments bound by the
// dispatcher, and answered. The table holds commands that read every kind of argument and touch nothing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/formulation/solve_request.hpp"
#include "app/platform/dispatcher.hpp"
#include "session.hpp"

namespace {

using namespace ombrel_lib;

// Gives every bound argument back in the answer, so a value the dispatcher converted shows up in
// the output too. A missing `maybe` answers the same as an empty one.
Outcome every_kind(const CommandContext&, std::string text, double number, std::uint64_t integer, bool flag,
                   json::Value object, json::Value array, json::Value any, std::optional<std::string> maybe) {
    return json::Value{{"text", text},   {"number", json::number(number)}, {"integer", integer}, {"flag", flag},
                       {"object", object}, {"array", array}, {"any", any}, {"maybe", maybe.value_or("")}};
}

// Solves nothing: the work under test is `read_solve_request` binding the argument, and a request
// with three items simply answers 3.
Outcome solve_request(const CommandContext&, SolveRequest request) {
    return json::Value(request.items.size());
}

CommandTable fuzz_table() {
    CommandTable table;
    table.add(command("every_kind", Mode::Sync, every_kind, arg::text("text"), arg::number("number"),
                      arg::integer("integer"), arg::boolean("flag"), arg::object("object"), arg::array("array"),
                      arg::any("any"), arg::optional(arg::text("maybe"))));
    table.add(command("solve_request", Mode::Sync, solve_request, arg::record("request", read_solve_request)));
    // Same handler and reader as `solve_request`, so the two entries differ only in name and mode.
    table.add(command("later", Mode::Async, solve_request, arg::record("request", read_solve_request)));
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first input and kept for later ones. The session is declared last because it is
    // constructed from the other three, and statics are destroyed in reverse order.
    static const CommandTable table = fuzz_table();
    static AppState state;
    static std::ostringstream out;
    static ombrel_cmd::StdioSession session(table, state, out);
    session.handle(std::string_view(reinterpret_cast<const char*>(data), size));
    session.finish();
    // Emptied after `finish`, so the static stream does not grow from input to input.
    out.str({});
    return 0;
}
