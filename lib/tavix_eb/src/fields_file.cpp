/*
 * Supplies the field registry from the shared folder, or from the copy embedded in the program
 * when no file there can be read as text. A broken embedded copy throws, while a broken shared
 * file is reported in the state.
 */
#include "tavix_core/fault.hpp"
#include "tavix_eb/fields.hpp"
#include "tavix_eb/text_file.hpp"
#include "tavix_eb_files.hpp"

namespace tavix_eb::fields {
namespace {

// Stored in the state's `path`, so with the built-in copy that member holds a sentence and cannot
// be opened.
constexpr std::string_view BUILTIN_PATH =
    "No field registry has been published by Brakel in the shared folder; this is the copy built into Ombrel.";

}  // namespace

std::string_view builtin_registry_text() {
    const auto bytes = tavix_eb::embedded::find("eb-fields.json");
    if (!bytes) throw tavix_core::ProgramFault("the built-in field registry is missing from the program");
    return *bytes;
}

FieldRegistry builtin_registry() {
    auto read = read_registry_text(builtin_registry_text());
    if (!read) {
        throw tavix_core::ProgramFault("the built-in field registry must read: " + read.error().message);
    }
    return std::move(*read);
}

FieldRegistryState read_fields(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / REGISTRY_FILE;
    FieldRegistryState state;
    const auto text = read_utf8_file(path);
    if (!text) {
        state.draft = true;
        state.path = BUILTIN_PATH;
        state.registry = builtin_registry();
        return state;
    }
    // Once the file's text is read there is no falling back: a parse fault sets `error` and leaves
    // the built-in copy unused.
    state.path = path.string();
    read_registry_into(state, *text, read_registry_text, "field registry");
    return state;
}

json::Value to_json(const FieldRegistryState& state) {
    return registry_state_json(state);
}

}  // namespace tavix_eb::fields
