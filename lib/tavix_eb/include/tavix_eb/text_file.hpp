#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tavix_core/json.hpp"

namespace tavix_eb {

// The whole of a regular file as UTF-8 text, or none when it cannot be read as such for any reason (no
// such file, no permission, a folder, a pipe or device, a link, more than 16 MiB, bytes that are not
// UTF-8). The registries Brakel publishes are read this way: a file that does not read is the same as no
// file.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

// Reads a registry file's `text` with `read` into `state`: its `registry`, or when the text does not
// parse its `error`, "The {what} could not be read: {the reader's text}".
template <typename State, typename Read>
void read_registry_into(State& state, std::string_view text, Read read, std::string_view what) {
    auto registry = read(text);
    if (!registry) {
        state.error = "The " + std::string(what) + " could not be read: " + registry.error().message;
    } else {
        state.registry = std::move(*registry);
    }
}

// The JSON of what reading a registry file gave: found, draft (where the state has it), path, and the
// registry and the error when there are.
template <typename State>
tavix_core::json::Value registry_state_json(const State& state) {
    tavix_core::json::Value object = tavix_core::json::Value::object();
    object["found"] = state.found;
    if constexpr (requires { state.draft; }) object["draft"] = state.draft;
    object["path"] = state.path;
    if (state.registry) object["registry"] = to_json(*state.registry);
    if (state.error) object["error"] = *state.error;
    return object;
}

}  // namespace tavix_eb
