#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/batches/batch_propellant.hpp"
#include "tavix_core/file_read.hpp"

// Functions every subsystem uses to write into the user's folders without ever leaving a torn file, and to
// read the folders that other programs and sync clients write too.
namespace ombrel_lib::library {

using tavix_core::file::OWN_FILE_LIMIT;
using tavix_core::file::SHARED_FILE_LIMIT;
// The deepest a JSON document of a shared folder may nest its arrays and objects.
inline constexpr std::size_t NESTING_LIMIT = 256;

// Why `replace_file` failed: which step, the path it names and the system's text.
struct WriteFailure {
    // Writing the temporary file (the target untouched), or renaming it over the target.
    enum class Step { Write, Finish } step = Step::Write;
    std::filesystem::path path;  // the temporary file for Write, the target for Finish
    std::string cause;

    // "Could not write {temporary}: {cause}" or "Could not finish writing {target}: {cause}".
    std::string text() const;
};

// Writes `bytes` to a new temporary file beside `target` (a name of its own for every write, created
// without following a link planted there), flushes it to the disk, renames it over `target` in one step
// and flushes the folder. The target always holds either its old or its new bytes, whoever else writes
// it at the same time; a failed write leaves no temporary file behind. The folder must exist.
// `executable`: the file is a program (rwxr-xr-x) rather than a document (rw-rw-rw- less the umask).
std::optional<WriteFailure> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                         bool executable = false);

// `replace_file` through a temporary file of a fixed name that the caller gives, for a store that keeps
// what a failed save wrote at a known place beside it: a file standing at that name is truncated and
// reused (a link or a pipe there is refused), and it is left in place when the rename fails.
std::optional<WriteFailure> replace_file_through(const std::filesystem::path& target,
                                                 const std::filesystem::path& temporary, std::string_view bytes);

// A new name for a temporary file beside `target` at every call: "<target's name>.<12 hex digits>.tmp".
std::filesystem::path temporary_path(const std::filesystem::path& target);

// `replace_file` with its error as a text for the user.
std::optional<std::string> write_atomic(const std::filesystem::path& target, std::string_view bytes,
                                        bool executable = false);

// A path as the user reads it: bytes that are not UTF-8 become U+FFFD.
std::string display_text(const std::filesystem::path& path);

// Creates the folder that holds `file`, with every missing folder above it: the system's text when that
// fails.
std::optional<std::string> create_folder_for(const std::filesystem::path& file);

// Whole-file reads go through the program's one bounded reader.
using tavix_core::file::NOT_UTF8;
using tavix_core::file::read_file;
using tavix_core::file::ReadFailure;
using tavix_core::file::ReadRules;

// How another program's file is edited (its list, its library): `old_bytes`, what the file held when it
// was read, go to "<target>.bak" (an older backup is replaced), then `new_bytes` through "<target>.tmp"
// and a rename over the target. Neither file is opened through a link planted at its name. The system's
// text of the first failure; after a failed rename the temporary file stays beside the target, which is
// unchanged.
std::optional<std::string> replace_keeping_backup(const std::filesystem::path& target, std::string_view old_bytes,
                                                  std::string_view new_bytes);

// One propellant document of a library folder, as read.
struct Entry {
    // The file's name within the folder; bytes that are not UTF-8 become U+FFFD.
    std::string file_name;
    // The file as listed, its name byte for byte: what removing or replacing it goes by.
    std::filesystem::path path;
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

// The propellant documents (*.vmprop, any letter case) of a folder, in listing order. Only regular files
// are read, never through a link, up to SHARED_FILE_LIMIT bytes and NESTING_LIMIT levels; a file that is
// not such UTF-8 JSON text, or not an object with "propellant", is left out; a folder that cannot be
// listed has none. Never fails.
std::vector<Entry> read_entries(const std::filesystem::path& folder);

// What decides whether two publications of a propellant are the same: the value without its top-level
// "revision" and "source". Compare two with `equal_values`.
nlohmann::json content(const nlohmann::json& propellant);

// JSON equality where a number's kind counts: 1 and 1.0 differ, while a signed and an unsigned integer of
// one value are equal; object keys in any order.
bool equal_values(const nlohmann::json& a, const nlohmann::json& b);

// `folder`/`name` when `name` is one plain file name: not empty, not "." or "..", at most 255 bytes,
// without "/", NUL or any other control character. Every name that comes from a recipe, a shared file or
// another program goes through here before it becomes a path; the error text for the user otherwise.
std::variant<std::filesystem::path, std::string> child_path(const std::filesystem::path& folder, std::string_view name);

// "vmp_" and 24 lowercase hexadecimal digits: a propellant id of the shared library.
bool is_propellant_id(std::string_view text);
// "vmb_" and 24 lowercase hexadecimal digits: a batch id.
bool is_batch_id(std::string_view text);

}  // namespace ombrel_lib::library

namespace ombrel_lib {

// Documents/<a>/<b>, created or not; "Could not find the Documents folder." when there is none.
std::variant<std::filesystem::path, std::string> shared_folder(std::string_view a, std::string_view b);

// Nothing when the shared propellant library (Documents/Velmora/Propellants) holds the propellant's id,
// letter case counting, at its revision; otherwise the text that tells the user what to do.
std::optional<std::string> library_has(const exchange::BatchPropellant& propellant);
// The same for the library in `folder`.
std::optional<std::string> library_has(const std::filesystem::path& folder, const exchange::BatchPropellant& propellant);

}  // namespace ombrel_lib
