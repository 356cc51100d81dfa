#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Functions every subsystem uses to write into the user's folders without ever leaving a torn file.
namespace ombrel_lib::library {

// The temporary file that `write_atomic` writes before the rename: the target's extension followed by
// ".tmp" (Ombrel.json -> Ombrel.json.tmp; a name without an extension gains ".tmp" as its extension,
// so recipe -> recipe..tmp), in the target's folder.
std::filesystem::path temporary_path(const std::filesystem::path& target);

// Writes `bytes` to the temporary file, flushes it to disk, then renames it over `target` in one step.
// Writes of one target within this process take turns, so two never share the temporary file. On
// failure, an error text for the user: "Could not write {temporary}: {cause}" (the target untouched), or
// "Could not finish writing {target}: {cause}" after a failed rename (the temporary file removed).
std::optional<std::string> write_atomic(const std::filesystem::path& target, std::string_view bytes);

}  // namespace ombrel_lib::library
