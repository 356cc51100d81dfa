#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "tavix_core/file_read.hpp"
#include "tavix_core/result.hpp"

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

// How `replace_file` writes.
struct ReplaceRules {
    // The file is a program (rwxr-xr-x) rather than a document (rw-rw-rw- less the umask).
    bool executable = false;
    // The target is a path the user chose: a link standing there is followed, as text editors do, and the
    // file it leads to is replaced in its own folder. Otherwise a link at the target is replaced itself.
    bool follow_link = false;
    // A fixed name for the temporary file beside the target, for a store that keeps what a failed save
    // wrote at a known place: whatever stands at that name is removed first and the name made anew, so a
    // link, a pipe or a second name of another file planted there is never written through. It stays
    // when the rename fails. Without one, every write takes a new name and removes it on failure.
    std::string_view temporary_name = {};
};

// The one way the program replaces a file whole: the bytes go to a new temporary file in the target's
// folder, created exclusively and never through a link, flushed to the disk, then renamed over the
// target in one step, and the folder flushed. The target always holds its old or its new bytes, whoever
// else writes it at the same time. The folder must exist.
tavix_core::Result<void, WriteFailure> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                                    const ReplaceRules& rules = {});

// A new name for a temporary file beside `target` at every call: "<target's name>.<12 hex digits>.tmp".
std::filesystem::path temporary_path(const std::filesystem::path& target);
// True for a name `temporary_path` gives a file called `target_name`, or its backup "<target_name>.bak".
bool temporary_name_of(std::string_view name, std::string_view target_name);

// `replace_file` with its error as a text for the user.
tavix_core::Result<void> write_atomic(const std::filesystem::path& target, std::string_view bytes,
                                      const ReplaceRules& rules = {});

// How another program's file is edited (its list, its library), under its lock (`lock_store`):
// `old_bytes`, what the file held when it was read, replace "<target>.bak", then `new_bytes` replace the
// target, each written as `replace_file` writes. The system's text of the first failure; the target is
// unchanged unless both steps succeed.
tavix_core::Result<void> replace_keeping_backup(const std::filesystem::path& target, std::string_view old_bytes,
                                                std::string_view new_bytes);

// Moves a file that is there but does not serve as a store (damaged, or unreadable) to the first free
// name of "<file>.damaged", "<file>.damaged.2", ..., so that no save replaces it, and says so once on
// standard error with `why`. The new path, or nothing when it could not be moved.
std::optional<std::filesystem::path> keep_aside(const std::filesystem::path& file, std::string_view why);

// A path as the user reads it: bytes that are not UTF-8 become U+FFFD.
std::string display_text(const std::filesystem::path& path);

// Creates the folder that holds `file`, with every missing folder above it: the system's error when that
// fails.
tavix_core::Result<void> create_folder_for(const std::filesystem::path& file);

// Whole-file reads go through the program's one bounded reader.
using tavix_core::file::NOT_UTF8;
using tavix_core::file::read_file;
using tavix_core::file::ReadRules;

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

// The entry of a propellant document whose text is `text`, listed as `path`; nothing when the text is not
// such a document (not JSON nesting up to NESTING_LIMIT levels, or not an object with "propellant").
std::optional<Entry> entry_from_text(const std::filesystem::path& path, std::string_view text);

// What decides whether two publications of a propellant are the same: the value without its top-level
// "revision" and "source". Compare two with `equal_values`.
nlohmann::json content(const nlohmann::json& propellant);

// JSON equality where a number's kind counts: 1 and 1.0 differ, while a signed and an unsigned integer of
// one value are equal; object keys in any order.
bool equal_values(const nlohmann::json& a, const nlohmann::json& b);

// `folder`/`name` when `name` is one plain file name: not empty, not "." or "..", at most 255 bytes,
// without "/", NUL or any other control character. Every name that comes from a recipe, a shared file or
// another program goes through here before it becomes a path; the error text for the user otherwise.
tavix_core::Result<std::filesystem::path> child_path(const std::filesystem::path& folder, std::string_view name);

// Why a folder of the shared tree could not be opened or made.
struct FolderFailure {
    std::filesystem::path path;  // the folder at fault
    int code = 0;                // the system's error code; ELOOP for a link
    std::string cause;           // the system's text, or for a link the sentence that names it
};

// A folder of the shared tree (Documents/Velmora), open. Other programs and sync clients write there, so
// nothing below Velmora is reached through a link: each folder is opened from the one above it, each of
// its files is read, written and moved through the folder's descriptor, and a link at any of those places
// is refused with a text that names it.
class SharedFolder {
public:
    enum class Kind { File, Folder, Link, Other };
    struct Item {
        std::string name;  // as listed, byte for byte
        Kind kind = Kind::Other;
    };

    SharedFolder(SharedFolder&& other) noexcept;
    SharedFolder& operator=(SharedFolder&& other) noexcept;
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;
    ~SharedFolder();

    const std::filesystem::path& path() const { return path_; }
    // The folder's items (not "." or ".."), each as it is itself, a link as a link; none when it cannot
    // be listed.
    std::vector<Item> list() const;
    // A file of the folder read whole (SHARED_FILE_LIMIT), never through a link.
    tavix_core::Result<std::string> read(const std::string& name, bool utf8) const;
    // A file of the folder replaced as `replace_file` replaces it; a link at its name is replaced itself.
    tavix_core::Result<void, WriteFailure> write(const std::string& name, std::string_view bytes) const;
    // Moves the file `name` to the same name in `to`, replacing what stands there in one step: the
    // system's text when it fails.
    tavix_core::Result<void> move_to(const std::string& name, const SharedFolder& to) const;

private:
    friend tavix_core::Result<SharedFolder, FolderFailure> open_shared_folder(const std::filesystem::path&,
                                                                              std::span<const std::string_view>, bool);
    SharedFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

// The folder `velmora`/names[0]/names[1]/... (velmora is Documents/Velmora). Velmora itself may be a link
// its user made (to a synced folder, say) and is followed; below it a link is refused. With `create`,
// missing folders are made.
tavix_core::Result<SharedFolder, FolderFailure> open_shared_folder(const std::filesystem::path& velmora,
                                                                   std::span<const std::string_view> names,
                                                                   bool create);

// "vmb_" and 24 lowercase hexadecimal digits: a batch id.
bool is_batch_id(std::string_view text);

}  // namespace ombrel_lib::library

namespace ombrel_lib {

// Documents/<a>/<b>, created or not; "Could not find the Documents folder." when there is none.
tavix_core::Result<std::filesystem::path> shared_folder(std::string_view a, std::string_view b);

}  // namespace ombrel_lib
