// ombrel-cmd: the program's commands without its window.
//   ombrel-cmd NAME ['JSON arguments']   prints the result JSON (status 0) or the error text (status 1)
//   ombrel-cmd --stdio                    one JSON request per line in, one JSON answer per line out
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "app/commands/commands.hpp"
#include "app/formulation/custom_store.hpp"
#include "session.hpp"

namespace {

int usage() {
    std::cerr << "usage: ombrel-cmd NAME ['JSON arguments']\n"
                 "       ombrel-cmd --stdio\n";
    return 2;
}

int serve_stdio(const ombrel_lib::CommandTable& table, ombrel_lib::AppState& state) {
    ombrel_cmd::StdioSession session(table, state, std::cout);
    // Reading a request must not flush the answers: cin is tied to cout, and that flush, outside the
    // session's lock, raced the pool threads writing answers (lines came out twice or cut). Every
    // answer is flushed as it is written.
    std::cin.tie(nullptr);
    std::string line;
    while (std::getline(std::cin, line)) session.handle(line);
    session.finish();
    return 0;
}

int run_one(const ombrel_lib::CommandTable& table, ombrel_lib::AppState& state, const std::string& name,
            const std::string& args_text) {
    const auto args = ombrel_lib::json::parse_document(args_text);
    if (!args) {
        std::cerr << "ombrel-cmd: the arguments are not valid JSON\n";
        return 2;
    }
    auto outcome = ombrel_cmd::run_once(
        table, state, name, args->value,
        [](std::string_view event, const auto& payload) {
            ombrel_cmd::Value line = ombrel_cmd::Value::object();
            line["event"] = event;
            line["payload"] = payload;
            std::cerr << ombrel_lib::json::dump(line) << '\n';
        },
        ombrel_lib::repeated_keys_under(*args, ""));
    if (!outcome.ok()) {
        std::cout << outcome.error() << '\n';
        return 1;
    }
    std::cout << outcome.result_text() << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const auto table = ombrel_lib::command_table();
    const bool stdio = argc == 2 && std::string(argv[1]) == "--stdio";
    if (!stdio && (argc < 2 || argc > 3 || argv[1][0] == '-')) return usage();
    // The user's custom ingredients, as the desktop program loads them at start-up.
    ombrel_lib::AppState state;
    ombrel_lib::load_custom_ingredients(state);
    if (stdio) return serve_stdio(table, state);
    return run_one(table, state, argv[1], argc == 3 ? argv[2] : "{}");
}
