/*
 * Replaces files whole, reads a library folder into entries, compares propellants by value and
 * tells whether a batch's recipe is in the library. A replacement goes through write_flushed into
 * a temporary file, which is then renamed over the target before the folder is flushed, so a
 * reader opening the target finds either the old content or the new. Reading is lenient:
 * read_entries passes over each file that read_entry cannot turn into an entry. Functions here
 * that return an optional text answer with an empty one on success and with the message for the
 * user otherwise.
 */
#include "app/storage/library.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>
#include <glib.h>

#include "app/platform/folders.hpp"
#include "tavix_core/json.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib::library {
namespace {

std::string os_error(int code) {
    return std::system_category().message(code);
}

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
public:
    // Takes ownership of the descriptor. A negative value from a failed open is accepted and never
    // closed.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    // Two owners would close the same number twice, and by the second time it could belong to
    // another open file.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now: the error code of the close, or 0.
    int close() {
        // The member is cleared before the system call, so the destructor does not close again
        // even when this close reports an error.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// "<name>.<12 hex digits>.tmp" beside the target: a new name for every write, so two writers never share
// a temporary file and nothing planted at a guessable name is ever opened.
}  // namespace

std::filesystem::path temporary_path(const std::filesystem::path& target) {
    unsigned char random[6];
    std::size_t have = 0;
    // The call may deliver fewer bytes than asked for, so the loop goes on from where it stopped.
    // An interrupted call is repeated; any other error leaves the remaining bytes to the fallback.
    while (have < sizeof random) {
        const ssize_t got = ::getrandom(random + have, sizeof random - have, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        have += static_cast<std::size_t>(got);
    }
    // Without the random source the name still differs per process and per call.
    static std::atomic<unsigned> counter{0};
    // The counter is atomic, so threads calling at the same time draw different values.
    const unsigned fallback = static_cast<unsigned>(::getpid()) * 2654435761u + counter.fetch_add(1);
    std::string hex;
    for (std::size_t i = 0; i < sizeof random; ++i) {
        // Only the positions the random source did not fill come from the fallback. It has four
        // bytes for six positions, so positions 4 and 5 repeat its bytes 0 and 1.
        const unsigned byte = i < have ? random[i] : (fallback >> (8 * (i % 4))) & 0xFF;
        hex += fmt::format("{:02x}", byte);
    }
    std::filesystem::path temporary = target;
    temporary.replace_filename(target.filename().string() + "." + hex + ".tmp");
    return temporary;
}

namespace {

// Writes the whole buffer to the file at `path`, opened with `flags` (never through a link), and flushes
// it to the disk; the error code of the first failure, or 0.
int write_flushed(const std::filesystem::path& path, int flags, std::string_view bytes, bool executable) {
    // With O_NOFOLLOW the open fails when the last part of the path is a symbolic link. The
    // callers' flags decide what happens to an existing file: O_EXCL refuses it, O_TRUNC empties
    // it. The mode given here is still reduced by the umask.
    FileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | flags, executable ? 0755 : 0666));
    if (fd.get() < 0) return errno;
    // The umask may have taken bits a program needs.
    if (executable && ::fchmod(fd.get(), 0755) != 0) return errno;
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd.get(), at, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            // The code is copied into the return value before the destructor closes the file, so
            // that close cannot change it.
            return errno;
        }
        // A write may take only part of the buffer, so the rest is offered again from the new
        // position.
        at += written;
        left -= static_cast<std::size_t>(written);
    }
    // The data must reach the disk before the callers rename the file; otherwise a crash could
    // leave the new name on incomplete content.
    if (::fsync(fd.get()) != 0) return errno;
    // Closed explicitly because an error can still surface here, and the destructor would drop it.
    return fd.close();
}

// A new file at `path`: EEXIST when something, a link included, already stands there.
int write_new_file(const std::filesystem::path& path, std::string_view bytes, bool executable) {
    return write_flushed(path, O_EXCL, bytes, executable);
}

// Makes a rename durable: flushes the folder's entry.
void flush_folder_of(const std::filesystem::path& target) {
    // A bare file name has no parent path, so its folder is the current one.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // Errors are ignored: the rename has already happened, and only its durability is at stake.
    if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// "vmprop" in any letter case after the last dot, with something before that dot.
bool propellant_document(const std::string& name) {
    // The last dot decides, so a temporary such as "x.vmprop.0a1b2c3d4e5f.tmp" is not taken for a
    // document. The bare name ".vmprop" is refused as well.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    return tavix_core::text::lower_ascii(std::string_view(name).substr(dot + 1)) == "vmprop";
}

// True when no array or object of the JSON text lies deeper than `limit` levels. Brackets inside
// strings do not count; the text need not be valid JSON.
bool nesting_within(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (c == '\\')
                ++at;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 2, "[[1]]" passes and "[[[1]]]" fails at its third bracket.
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A closing bracket with nothing open is ignored, which keeps the unsigned depth from
            // wrapping below 0.
            --depth;
        }
    }
    return true;
}

std::optional<Entry> read_entry(const std::filesystem::path& path) {
    auto read = read_file(path, {.limit = SHARED_FILE_LIMIT, .follow_link = false, .utf8 = true});
    auto* text = std::get_if<std::string>(&read);
    // Depth is checked on the raw text before parsing. The limit also bounds how deep equal_values
    // recurses when it compares an entry.
    if (text == nullptr || !nesting_within(*text, NESTING_LIMIT)) {
        return std::nullopt;
    }
    nlohmann::json document;
    try {
        document = tavix_core::json::parse_document(*text).value;
    } catch (const tavix_core::json::ReadError&) {
        return std::nullopt;
    }
    if (!document.is_object() || !document.contains("propellant")) return std::nullopt;
    Entry entry;
    entry.file_name = display_text(path.filename());
    entry.path = path;
    if (const auto generator = document.find("generator"); generator != document.end() && generator->is_string()) {
        entry.generator = generator->get<std::string>();
    }
    // Moved out whole, of whatever JSON type it is. When it is not an object the entry is still
    // listed, but without an id, so it matches no propellant.
    entry.propellant = std::move(document["propellant"]);
    if (entry.propellant.is_object()) {
        if (const auto id = entry.propellant.find("id"); id != entry.propellant.end() && id->is_string()) {
            entry.id = id->get<std::string>();
        }
        // A negative integer parses as signed, 3.0 as a float: neither is a revision.
        if (const auto revision = entry.propellant.find("revision");
            revision != entry.propellant.end() && revision->is_number_unsigned()) {
            entry.revision = static_cast<std::uint32_t>(revision->get<std::uint64_t>());
        }
    }
    return entry;
}

// An empty text passes; id_of_shape checks the length before it asks.
bool lowercase_hex(std::string_view digits) {
    for (const char c : digits) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The length is compared first, so the cut after the prefix stays in range. With "vmp_" the whole
// id is 28 characters long.
bool id_of_shape(std::string_view text, std::string_view prefix) {
    return text.size() == prefix.size() + 24 && text.starts_with(prefix) && lowercase_hex(text.substr(prefix.size()));
}

}  // namespace

std::string WriteFailure::text() const {
    if (step == Step::Write) return fmt::format("Could not write {}: {}", display_text(path), cause);
    return fmt::format("Could not finish writing {}: {}", display_text(path), cause);
}

std::optional<WriteFailure> replace_file(const std::filesystem::path& target, std::string_view bytes, bool executable) {
    std::filesystem::path temporary;
    // Starts as a clash so that the loop runs at least once. If all eight names clash, EEXIST is
    // what the caller gets.
    int failure = EEXIST;
    // A clash with a name that stands already is all but impossible; a few new names settle it.
    for (int attempt = 0; attempt < 8 && failure == EEXIST; ++attempt) {
        temporary = temporary_path(target);
        failure = write_new_file(temporary, bytes, executable);
        // After a clash the file belongs to someone else and must stay; after any other failure a
        // partly written file of our own may be left, and it is removed.
        if (failure != 0 && failure != EEXIST) ::unlink(temporary.c_str());
    }
    if (failure != 0) return WriteFailure{WriteFailure::Step::Write, temporary, os_error(failure)};
    // The temporary stands in the target's folder, so the rename stays within one directory and
    // replaces the target in a single step.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // Saved first, because the unlink below may overwrite errno.
        const int rename_failure = errno;
        ::unlink(temporary.c_str());
        return WriteFailure{WriteFailure::Step::Finish, target, os_error(rename_failure)};
    }
    flush_folder_of(target);
    return std::nullopt;
}

std::optional<WriteFailure> replace_file_through(const std::filesystem::path& target,
                                                 const std::filesystem::path& temporary, std::string_view bytes) {
    // The caller picks the temporary's name, so a leftover under it is emptied and used again
    // rather than counted as a clash. O_NONBLOCK makes the open of a pipe without a reader fail
    // instead of waiting for one.
    if (const int failure = write_flushed(temporary, O_TRUNC | O_NONBLOCK, bytes, false); failure != 0) {
        return WriteFailure{WriteFailure::Step::Write, temporary, os_error(failure)};
    }
    // The temporary must be on the target's file system, as a rename cannot cross from one to
    // another. Unlike replace_file, a failure here leaves the temporary standing.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return WriteFailure{WriteFailure::Step::Finish, target, os_error(errno)};
    }
    flush_folder_of(target);
    return std::nullopt;
}

std::optional<std::string> write_atomic(const std::filesystem::path& target, std::string_view bytes, bool executable) {
    if (auto failure = replace_file(target, bytes, executable)) return failure->text();
    return std::nullopt;
}

// For messages and answers, not for opening files: invalid bytes become U+FFFD, so the result may
// name no file on disk. GLib allocates the copy, which has to be freed with g_free.
std::string display_text(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    gchar* valid = g_utf8_make_valid(bytes.c_str(), static_cast<gssize>(bytes.size()));
    std::string text(valid);
    g_free(valid);
    return text;
}

std::optional<std::string> create_folder_for(const std::filesystem::path& file) {
    if (!file.has_parent_path()) return std::nullopt;
    std::error_code error;
    // Folders that exist already are not an error, so this can run before every write.
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return error.message();
    return std::nullopt;
}

std::optional<std::string> replace_keeping_backup(const std::filesystem::path& target, std::string_view old_bytes,
                                                  std::string_view new_bytes) {
    // The suffix goes after the whole name: "a.json" gives "a.json.bak" and "a.json.tmp".
    const auto beside = [&](std::string_view suffix) {
        std::filesystem::path path = target;
        path.replace_filename(target.filename().string() + std::string(suffix));
        return path;
    };
    // The old content is on disk before the target is touched, so a failure here leaves the target
    // as it was. Each call overwrites the backup of the one before.
    if (const int failure = write_flushed(beside(".bak"), O_TRUNC | O_NONBLOCK, old_bytes, false)) {
        return os_error(failure);
    }
    if (auto failure = replace_file_through(target, beside(".tmp"), new_bytes)) return std::move(failure->cause);
    return std::nullopt;
}

std::vector<Entry> read_entries(const std::filesystem::path& folder) {
    std::vector<Entry> entries;
    std::error_code error;
    std::filesystem::directory_iterator listing(folder, error);
    // A folder that is missing or cannot be opened reads as an empty library, not as an error.
    if (error) return entries;
    // Entries come in the order the file system lists them, without sorting. A listing that fails
    // midway keeps what was read so far.
    for (const std::filesystem::directory_iterator end; listing != end; listing.increment(error)) {
        if (error) break;
        if (!propellant_document(listing->path().filename().string())) continue;
        if (auto entry = read_entry(listing->path())) entries.push_back(std::move(*entry));
    }
    return entries;
}

// Works on a copy, leaving out the two keys that do not count as a change: documents that differ
// only in these keep their revision when published again.
nlohmann::json content(const nlohmann::json& propellant) {
    nlohmann::json copy = propellant;
    if (copy.is_object()) {
        copy.erase("revision");
        copy.erase("source");
    }
    return copy;
}

bool equal_values(const nlohmann::json& a, const nlohmann::json& b) {
    using Type = nlohmann::json::value_t;
    // A negative integer parses as signed and any other as unsigned, but a value built in code may hold a
    // positive one as signed: integers compare by value whatever their kind.
    if (a.is_number_integer() && b.is_number_integer()) {
        // The sign is compared before the value, because converting -1 to 64 unsigned bits gives
        // 18446744073709551615 and would make those two equal.
        const auto negative = [](const nlohmann::json& value) {
            return !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
        };
        if (negative(a) != negative(b)) return false;
        if (negative(a)) return a.get<std::int64_t>() == b.get<std::int64_t>();
        return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    }
    // An integer and a float differ even at the same value: 3 is not equal to 3.0.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Type::number_float:
            return a.get<double>() == b.get<double>();
        case Type::array:
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (!equal_values(a[i], b[i])) return false;
            }
            return true;
        case Type::object:
            // With equal sizes, finding each key of one object in the other proves that the key
            // sets match. Key order does not matter, while the order of array elements does.
            if (a.size() != b.size()) return false;
            for (const auto& [key, value] : a.items()) {
                const auto other = b.find(key);
                if (other == b.end() || !equal_values(value, *other)) return false;
            }
            return true;
        default:
            return a == b;
    }
}

std::variant<std::filesystem::path, std::string> child_path(const std::filesystem::path& folder,
                                                            std::string_view name) {
    // The length counts bytes, not characters: 128 letters of two UTF-8 bytes each make 256 and
    // are refused.
    bool plain = !name.empty() && name != "." && name != ".." && name.size() <= 255;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Refusing the slash keeps the result directly inside the folder; joining an absolute name
        // such as "/x" would discard the folder altogether.
        if (c == '/' || byte < 0x20 || byte == 0x7F) plain = false;
    }
    if (!plain) {
        return fmt::format("{} cannot be used as a file name.", tavix_core::text::debug_quote(name));
    }
    return folder / std::string(name);
}

bool is_propellant_id(std::string_view text) {
    return id_of_shape(text, "vmp_");
}

bool is_batch_id(std::string_view text) {
    return id_of_shape(text, "vmb_");
}

}  // namespace ombrel_lib::library

namespace ombrel_lib {

// Only builds the path and does not check that the folder exists. For library_has a missing folder
// then reads as an empty library, and the answer is that the recipe is not there.
std::variant<std::filesystem::path, std::string> shared_folder(std::string_view a, std::string_view b) {
    const auto documents = folders::documents();
    if (!documents) return std::string("Could not find the Documents folder.");
    return *documents / a / b;
}

std::optional<std::string> library_has(const exchange::BatchPropellant& propellant) {
    const auto folder = shared_folder("Velmora", "Propellants");
    if (const auto* error = std::get_if<std::string>(&folder)) return *error;
    return library_has(std::get<std::filesystem::path>(folder), propellant);
}

std::optional<std::string> library_has(const std::filesystem::path& folder, const exchange::BatchPropellant& propellant) {
    std::optional<std::uint32_t> highest;
    for (const auto& entry : library::read_entries(folder)) {
        if (entry.id != propellant.id) continue;
        // Any copy with the exact revision settles it, even when another copy has a higher one.
        if (entry.revision == propellant.revision) return std::nullopt;
        // Kept only for the message: with revisions 2 and 5 in the folder and 4 asked for, the
        // user reads that the library has 5, not 4.
        if (!highest || entry.revision > *highest) highest = entry.revision;
    }
    if (!highest) {
        return std::string(
            "This recipe is not in Brakel's library. Add it on the Export page first, so Oskul and Brakel can find "
            "the propellant a batch is made of.");
    }
    return fmt::format(
        "Brakel's library has revision {} of this propellant, not {}. Add the recipe to the library again on the "
        "Export page, then log the batch.",
        *highest, propellant.revision);
}

}  // namespace ombrel_lib
