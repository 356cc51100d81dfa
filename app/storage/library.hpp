#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

// Functions every subsystem uses to write into the user's folders without ever leaving a torn file.
namespace ombrel_lib::library {

// The temporary file that `write_atomic` writes before the rename: the target's extension followed by
// ".tmp" (Ombrel.json -> Ombrel.json.tmp; a name without an extension gains ".tmp" as its extension,
// so recipe -> recipe..tmp), in the target's folder.
std::filesystem::path temporary_path(const std::filesystem::path& target);

// Why `replace_file` failed.
struct WriteFailure {
    std::filesystem::path temporary;
    bool renaming = false;  // the temporary file was written, but could not take the target's place
    int code = 0;           // the system's error number
};

// Writes `bytes` to the temporary file, flushes it to disk, then renames it over `target` in one step.
// Writes of one target within this process take turns. On failure the target is as it was and the
// temporary file is gone. `write_atomic` is this with the failure worded.
std::optional<WriteFailure> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                         bool executable = false);

// Writes `bytes` to the temporary file, flushes it to disk, then renames it over `target` in one step.
// Writes of one target within this process take turns, so two never share the temporary file. On
// failure, an error text for the user: "Could not write {temporary}: {cause}" (the target untouched), or
// "Could not finish writing {target}: {cause}" after a failed rename (the temporary file removed).
// `executable`: the file is a program (rwxr-xr-x) rather than a document (rw-rw-rw- less the umask).
std::optional<std::string> write_atomic(const std::filesystem::path& target, std::string_view bytes,
                                        bool executable = false);

// The whole file's bytes, or the system's error code (ENOENT when the file does not exist).
std::variant<std::string, int> read_file(const std::filesystem::path& path);

// One propellant document of a library folder, as read.
struct Entry {
    // The file's name within the folder; bytes that are not UTF-8 become U+FFFD.
    std::string file_name;
    // The document's "generator" when it is a text; empty otherwise.
    std::string generator;
    // The propellant's "id" when it is a text.
    std::optional<std::string> id;
    // The document's "propellant", whatever its type. Its object keys are held (and written back) in
    // ascending byte order.
    nlohmann::json propellant;
    // The propellant's "revision" when it is a whole number written without fraction or exponent, zero or
    // above; its low 32 bits. 0 otherwise.
    std::uint32_t revision = 0;
};

// The propellant documents (*.vmprop, any letter case) of a folder, in listing order. A file that is not
// UTF-8 JSON text, or not an object with "propellant", is left out; a folder that cannot be listed has
// none. Never fails.
std::vector<Entry> read_entries(const std::filesystem::path& folder);

}  // namespace ombrel_lib::library

namespace ombrel_lib {

// Documents/<a>/<b>, created or not; "Could not find the Documents folder." when there is none.
std::variant<std::filesystem::path, std::string> shared_folder(std::string_view a, std::string_view b);

}  // namespace ombrel_lib
