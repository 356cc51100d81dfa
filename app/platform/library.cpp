/*
 * Replaces files whole, reads propellant documents from folders, and works inside shared folders
 * through open descriptors. Both replace_file and SharedFolder::write end in replace_at, which
 * writes and flushes a temporary file beside the target and then renames it over the target, so a
 * reader finds the old bytes or the new ones. Reading goes the other way: a name is filtered, the
 * text is checked for depth, parsed and turned into an Entry. open_shared_folder gives the
 * SharedFolder whose methods then act on names relative to its descriptor, not on paths.
 */
#include "app/platform/library.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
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
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now: the error code of the close, or 0.
    int close() {
        const int fd = fd_;
        // Given up before the close, so the destructor does not close the number again whatever
        // the result.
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
    while (have < sizeof random) {
        const ssize_t got = ::getrandom(random + have, sizeof random - have, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        have += static_cast<std::size_t>(got);
    }
    // Without the random source the name still differs per process and per call.
    static std::atomic<unsigned> counter{0};
    const unsigned fallback = static_cast<unsigned>(::getpid()) * 2654435761u + counter.fetch_add(1);
    std::string hex;
    for (std::size_t i = 0; i < sizeof random; ++i) {
        // Bytes that did arrive are kept and the missing ones are taken from the 32-bit fallback.
        // Its four bytes come round again: i = 4 shifts by 0, as i = 0 does.
        const unsigned byte = i < have ? random[i] : (fallback >> (8 * (i % 4))) & 0xFF;
        hex += fmt::format("{:02x}", byte);
    }
    std::filesystem::path temporary = target;
    // "motor.ric" gives a name such as "motor.ric.0a1b2c3d4e5f.tmp" in the same folder, and so on
    // the same file system, which a rename needs. temporary_name_of recognises this shape, so the
    // two must change together.
    temporary.replace_filename(target.filename().string() + "." + hex + ".tmp");
    return temporary;
}

namespace {

// Writes the whole buffer to a new file `name` in the folder, created exclusively and never through a
// link (EEXIST when anything, a link included, stands there), and flushes it to the disk; the error code of
// the first failure, or 0.
int write_new_file(int folder, const std::string& name, std::string_view bytes, bool executable) {
    FileDescriptor fd(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0755 : 0666));
    // Here and below, the error code is read from errno before the destructor closes the
    // descriptor, which could change it.
    if (fd.get() < 0) return errno;
    // The umask may have taken bits a program needs.
    if (executable && ::fchmod(fd.get(), 0755) != 0) return errno;
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd.get(), at, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // write may take only part of the buffer, so the rest is offered again from where it
        // stopped.
        at += written;
        left -= static_cast<std::size_t>(written);
    }
    // Flushed before replace_at renames it; otherwise a crash could leave the target's name on a
    // file whose bytes never reached the disk.
    if (::fsync(fd.get()) != 0) return errno;
    // Some file systems report a failed write only at the close, so its result counts too.
    return fd.close();
}

// The file a path leads to when the links along its last part are followed: the path itself when it is
// no link (or not there yet, so the write creates it), an error code for a chain of links that does not end.
tavix_core::Result<std::filesystem::path, int> link_target(std::filesystem::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        // A failing lstat also ends the walk with the path as it is; a real problem then shows
        // when the folder or file is opened.
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) return error.value();
        // A relative target counts from the link's own folder: "/a/x.ric" pointing to "../b/y.ric"
        // becomes "/a/../b/y.ric".
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return ELOOP;
}

// The one write: `name` in the open folder `folder` (shown as `folder_path`) replaced by `bytes`.
tavix_core::Result<void, WriteFailure> replace_at(int folder, const std::filesystem::path& folder_path,
                                                  const std::string& name, std::string_view bytes,
                                                  const ReplaceRules& rules) {
    const bool fixed = !rules.temporary_name.empty();
    std::string temporary;
    int failure = EEXIST;
    if (fixed) {
        temporary = std::string(rules.temporary_name);
        // Whatever stands at the known name goes first: a file another name shares, a link or a pipe
        // planted there is never opened, and a second writer's file there is never written into.
        failure = ::unlinkat(folder, temporary.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
        if (failure == 0) failure = write_new_file(folder, temporary, bytes, rules.executable);
        // A half-written file is removed, but after EEXIST the file at that name is someone else's
        // and stays.
        if (failure != 0 && failure != EEXIST) ::unlinkat(folder, temporary.c_str(), 0);
    } else {
        // A clash with a name that stands already is all but impossible; a few new names settle it.
        for (int attempt = 0; attempt < 8 && failure == EEXIST; ++attempt) {
            temporary = temporary_path(name).filename().string();
            failure = write_new_file(folder, temporary, bytes, rules.executable);
            if (failure != 0 && failure != EEXIST) ::unlinkat(folder, temporary.c_str(), 0);
        }
    }
    if (failure != 0) return WriteFailure{WriteFailure::Step::Write, folder_path / temporary, os_error(failure)};
    // The rename swaps the name in one step. It acts on the name itself, so a link standing there
    // is replaced and its target left alone.
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        const int rename_failure = errno;
        if (!fixed) ::unlinkat(folder, temporary.c_str(), 0);
        return WriteFailure{WriteFailure::Step::Finish, folder_path / name, os_error(rename_failure)};
    }
    // Makes the rename durable.
    ::fsync(folder);
    return {};
}

// "vmprop" in any letter case after the last dot, with something before that dot.
bool propellant_document(const std::string& name) {
    // "fuel.vmprop.bak" and the temporary files end in another extension, so a backup or a
    // half-finished write is not listed as a document.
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
            // Exactly `limit` levels pass: with a limit of 2, "[[1]]" is accepted and "[[[1]]]" is
            // not.
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The depth > 0 test keeps a stray closing bracket from wrapping the unsigned count
            // round.
            --depth;
        }
    }
    return true;
}

std::optional<Entry> read_entry(const std::filesystem::path& path) {
    auto read = read_file(path, {.limit = SHARED_FILE_LIMIT, .follow_link = false, .utf8 = true});
    // Any failure to read becomes nothing, so read_entries leaves the file out and goes on with
    // the others.
    if (!read) return std::nullopt;
    return entry_from_text(path, *read);
}

}  // namespace

std::optional<Entry> entry_from_text(const std::filesystem::path& path, std::string_view text) {
    // Checked on the raw text, before the parser builds a value whose depth recursive code such as
    // equal_values would have to follow.
    if (!nesting_within(text, NESTING_LIMIT)) return std::nullopt;
    auto parsed = tavix_core::json::parse_document(text);
    if (!parsed) return std::nullopt;
    const nlohmann::json& document = parsed->value;
    if (!document.is_object() || !document.contains("propellant")) return std::nullopt;
    Entry entry;
    entry.file_name = display_text(path.filename());
    entry.path = path;
    if (const auto generator = document.find("generator"); generator != document.end() && generator->is_string()) {
        entry.generator = generator->get<std::string>();
    }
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

namespace {

bool lowercase_hex(std::string_view digits) {
    // An empty text passes, so both callers check the length as well.
    for (const char c : digits) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool id_of_shape(std::string_view text, std::string_view prefix) {
    return text.size() == prefix.size() + 24 && text.starts_with(prefix) && lowercase_hex(text.substr(prefix.size()));
}

}  // namespace

std::string WriteFailure::text() const {
    // In the Write step `path` is the temporary file, in the Finish step the target itself.
    if (step == Step::Write) return fmt::format("Could not write {}: {}", display_text(path), cause);
    return fmt::format("Could not finish writing {}: {}", display_text(path), cause);
}

tavix_core::Result<void, WriteFailure> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                                    const ReplaceRules& rules) {
    std::filesystem::path file = target;
    // Following the link first puts the temporary file beside the real file, so the rename
    // replaces that file and the link stays a link.
    if (rules.follow_link) {
        auto followed = link_target(target);
        if (!followed)
            return WriteFailure{WriteFailure::Step::Write, temporary_path(target), os_error(followed.error())};
        file = std::move(*followed);
    }
    // A bare name has an empty parent path, which open would refuse, so the current folder stands
    // in.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    // The folder as the user reaches it: a link to it, made by them, is followed.
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        const std::filesystem::path temporary =
            rules.temporary_name.empty() ? temporary_path(file) : folder / std::string(rules.temporary_name);
        return WriteFailure{WriteFailure::Step::Write, temporary, os_error(errno)};
    }
    // The temporary file, the rename and the flush all use this one descriptor, so they stay in
    // the same folder even if its path changes meanwhile. For a bare name the shown folder is
    // empty, so messages say "x.ric" and not "./x.ric".
    return replace_at(fd.get(), file.has_parent_path() ? folder : std::filesystem::path(), file.filename().string(),
                      bytes, rules);
}

bool temporary_name_of(std::string_view name, std::string_view target_name) {
    constexpr std::size_t HEX_DIGITS = 12;
    constexpr std::string_view SUFFIX = ".tmp";
    if (!name.starts_with(target_name)) return false;
    std::string_view rest = name.substr(target_name.size());
    // Takes off ".bak" but leaves the dot after it: for the target "a.vmprop",
    // "a.vmprop.bak.0123456789ab.tmp" leaves ".0123456789ab.tmp", 17 characters, which is 1 + 12 +
    // 4. Such names come from the backup write in replace_keeping_backup.
    if (rest.starts_with(".bak.")) rest.remove_prefix(4);
    if (rest.size() != 1 + HEX_DIGITS + SUFFIX.size() || rest.front() != '.' || !rest.ends_with(SUFFIX)) return false;
    return lowercase_hex(rest.substr(1, HEX_DIGITS));
}

tavix_core::Result<void> write_atomic(const std::filesystem::path& target, std::string_view bytes,
                                      const ReplaceRules& rules) {
    if (auto written = replace_file(target, bytes, rules); !written) return tavix_core::fail(written.error().text());
    return tavix_core::ok();
}

std::string display_text(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    // Bytes that are not UTF-8 are replaced, so the result is for messages and may no longer name
    // the file. GLib allocates it, hence the g_free after the copy.
    gchar* valid = g_utf8_make_valid(bytes.c_str(), static_cast<gssize>(bytes.size()));
    std::string text(valid);
    g_free(valid);
    return text;
}

tavix_core::Result<void> create_folder_for(const std::filesystem::path& file) {
    if (!file.has_parent_path()) return tavix_core::ok();
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return tavix_core::system_error(error.value(), error.message());
    return tavix_core::ok();
}

tavix_core::Result<void> replace_keeping_backup(const std::filesystem::path& target, std::string_view old_bytes,
                                                std::string_view new_bytes) {
    std::filesystem::path backup = target;
    backup += ".bak";
    // The backup comes first: if it fails, the target has not been touched, and if the second
    // write fails, the old bytes stand in the backup.
    if (auto written = replace_file(backup, old_bytes); !written) return tavix_core::fail(written.error().cause);
    if (auto written = replace_file(target, new_bytes); !written) return tavix_core::fail(written.error().cause);
    return tavix_core::ok();
}

std::optional<std::filesystem::path> keep_aside(const std::filesystem::path& file, std::string_view why) {
    std::optional<std::filesystem::path> kept;
    for (int attempt = 1; attempt <= 1000 && !kept; ++attempt) {
        std::filesystem::path aside = file;
        aside += attempt == 1 ? std::string(".damaged") : fmt::format(".damaged.{}", attempt);
        // With RENAME_NOREPLACE a name already in use is refused, so an earlier kept copy is not
        // overwritten; EEXIST leads on from ".damaged" to ".damaged.2" and further.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            kept = aside;
        } else if (errno == EINVAL || errno == ENOSYS) {
            // A file system without a no-replace rename: look first, then rename.
            std::error_code error;
            // symlink_status does not follow links, so a link to nothing counts as a name in use.
            // When the look itself fails, the name is passed over too.
            if (std::filesystem::symlink_status(aside, error).type() != std::filesystem::file_type::not_found) continue;
            if (::rename(file.c_str(), aside.c_str()) != 0) break;
            kept = aside;
        } else if (errno != EEXIST) {
            break;
        }
    }
    std::fprintf(stderr, "ombrel: %s could not be read (%.*s); %s\n", display_text(file).c_str(),
                 static_cast<int>(why.size()), why.data(),
                 kept ? ("it was kept as " + display_text(*kept)).c_str() : "it could not be moved aside");
    return kept;
}

std::vector<Entry> read_entries(const std::filesystem::path& folder) {
    std::vector<Entry> entries;
    std::error_code error;
    std::filesystem::directory_iterator listing(folder, error);
    if (error) return entries;
    for (const std::filesystem::directory_iterator end; listing != end; listing.increment(error)) {
        if (error) break;
        if (!propellant_document(listing->path().filename().string())) continue;
        if (auto entry = read_entry(listing->path())) entries.push_back(std::move(*entry));
    }
    return entries;
}

nlohmann::json content(const nlohmann::json& propellant) {
    nlohmann::json copy = propellant;
    if (copy.is_object()) {
        // Only these two keys of the top level go; the caller's value is not changed, as this is a
        // copy.
        copy.erase("revision");
        copy.erase("source");
    }
    return copy;
}

// Deep comparison that keeps integers and floats apart: 3 and 3.0 differ here, while the library's
// own == holds them equal.
bool equal_values(const nlohmann::json& a, const nlohmann::json& b) {
    using Type = nlohmann::json::value_t;
    // A negative integer parses as signed and any other as unsigned, but a value built in code may hold a
    // positive one as signed: integers compare by value whatever their kind.
    if (a.is_number_integer() && b.is_number_integer()) {
        const auto negative = [](const nlohmann::json& value) {
            return !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
        };
        // Signs are settled first, because a signed -1 read as uint64 would turn into
        // 18446744073709551615 and match that number.
        if (negative(a) != negative(b)) return false;
        if (negative(a)) return a.get<std::int64_t>() == b.get<std::int64_t>();
        return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    }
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

namespace {

// One plain file name: not empty, not "." or "..", at most 255 bytes, without "/", NUL or any other
// control character.
bool plain_name(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, count as below 0x20
        // and be refused without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || byte < 0x20 || byte == 0x7F;
    });
}

// Whether `name` in the open folder is a link itself.
bool is_link_at(int folder, const std::string& name) {
    struct stat status {};
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

std::string link_refused(const std::filesystem::path& path) {
    return fmt::format("{} is a symbolic link; Ombrel follows no links inside the Velmora folder.", display_text(path));
}

}  // namespace

SharedFolder::SharedFolder(SharedFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

SharedFolder& SharedFolder::operator=(SharedFolder&& other) noexcept {
    // Without this test a move onto itself would leave the object holding a descriptor it has just
    // closed.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

SharedFolder::~SharedFolder() {
    if (fd_ >= 0) ::close(fd_);
}

std::vector<SharedFolder::Item> SharedFolder::list() const {
    std::vector<Item> items;
    // A listing of its own, so that this descriptor's place is never moved.
    const int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return items;
    // On success the stream owns `listing` and closedir closes it; only when fdopendir fails must
    // it be closed by hand.
    DIR* folder = ::fdopendir(listing);
    if (folder == nullptr) {
        ::close(listing);
        return items;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat status {};
        Kind kind = Kind::Other;
        // An entry that is gone by now, or cannot be examined, stays in the list as Other.
        if (::fstatat(listing, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            kind = S_ISREG(status.st_mode)   ? Kind::File
                   : S_ISDIR(status.st_mode) ? Kind::Folder
                   : S_ISLNK(status.st_mode) ? Kind::Link
                                             : Kind::Other;
        }
        items.push_back(Item{name, kind});
    }
    ::closedir(folder);
    return items;
}

tavix_core::Result<std::string> SharedFolder::read(const std::string& name, bool utf8) const {
    if (!plain_name(name)) {
        tavix_core::Error refused(fmt::format("{} is not a plain file name.", tavix_core::json::quote(name)));
        refused.code = EINVAL;
        return refused;
    }
    auto bytes =
        tavix_core::file::read_file_at(fd_, name, {.limit = SHARED_FILE_LIMIT, .follow_link = false, .utf8 = utf8});
    // ELOOP alone does not prove that this name is the link, so it is looked at again before the
    // message is changed; the code stays.
    if (!bytes && bytes.error().code == ELOOP && is_link_at(fd_, name))
        bytes.error().message = link_refused(path_ / name);
    return bytes;
}

tavix_core::Result<void, WriteFailure> SharedFolder::write(const std::string& name, std::string_view bytes) const {
    if (!plain_name(name)) {
        return WriteFailure{WriteFailure::Step::Write, path_ / name, std::string("not a plain file name")};
    }
    // link_target is not used here, so a link at `name` is replaced and not followed.
    return replace_at(fd_, path_, name, bytes, {});
}

tavix_core::Result<void> SharedFolder::move_to(const std::string& name, const SharedFolder& to) const {
    if (!plain_name(name))
        return tavix_core::fail(fmt::format("{} is not a plain file name.", tavix_core::json::quote(name)));
    // A file of the same name in `to` is replaced. The rename fails between two file systems, and
    // both folders are flushed after it because both listings change.
    if (::renameat(fd_, name.c_str(), to.fd_, name.c_str()) != 0) {
        const int code = errno;
        return tavix_core::system_error(code, os_error(code));
    }
    ::fsync(to.fd_);
    ::fsync(fd_);
    return tavix_core::ok();
}

tavix_core::Result<SharedFolder, FolderFailure> open_shared_folder(const std::filesystem::path& velmora,
                                                                   std::span<const std::string_view> names,
                                                                   bool create) {
    const auto failure = [](std::filesystem::path path, int code) {
        return FolderFailure{std::move(path), code, os_error(code)};
    };
    if (create) {
        std::error_code error;
        std::filesystem::create_directories(velmora, error);
        if (error) return failure(velmora, error.value());
    }
    int fd = ::open(velmora.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failure(velmora, errno);
    SharedFolder folder(fd, velmora);
    // Goes down one folder at a time, each opened relative to the one before it with O_NOFOLLOW,
    // so a link at any step below `velmora` is refused; `velmora` itself may be reached through
    // links.
    for (const std::string_view part : names) {
        const std::string name(part);
        const std::filesystem::path path = folder.path_ / name;
        // Without this a part such as ".." or "a/b" would leave the walk of one folder per step.
        if (!plain_name(name)) return failure(path, EINVAL);
        const auto open_below = [&] {
            return ::openat(folder.fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        };
        int below = open_below();
        if (below < 0 && errno == ENOENT && create) {
            // EEXIST is no failure: something made the name in the meantime, and the second
            // open_below applies the same rules to it.
            if (::mkdirat(folder.fd_, name.c_str(), 0777) != 0 && errno != EEXIST) return failure(path, errno);
            below = open_below();
        }
        if (below < 0) {
            const int code = errno;
            // The name itself is examined, as the open of a link may fail with ENOTDIR as well as
            // ELOOP.
            if (is_link_at(folder.fd_, name)) return FolderFailure{path, ELOOP, link_refused(path)};
            return failure(path, code);
        }
        // The move assignment closes the parent's descriptor, so only the deepest folder stays
        // open.
        folder = SharedFolder(below, path);
    }
    return folder;
}

tavix_core::Result<std::filesystem::path> child_path(const std::filesystem::path& folder, std::string_view name) {
    // Tested before joining, since the path operator "/" would drop `folder` altogether for an
    // absolute name.
    if (!plain_name(name)) {
        return tavix_core::fail(fmt::format("{} cannot be used as a file name.", tavix_core::text::debug_quote(name)));
    }
    return folder / std::string(name);
}

bool is_batch_id(std::string_view text) {
    return id_of_shape(text, "vmb_");
}

}  // namespace ombrel_lib::library

namespace ombrel_lib {

tavix_core::Result<std::filesystem::path> shared_folder(std::string_view a, std::string_view b) {
    const auto documents = folders::documents();
    if (!documents) return tavix_core::fail("Could not find the Documents folder.", tavix_core::ErrorKind::NotFound);
    // Only puts the path together; whether the folder exists is not looked at.
    return *documents / a / b;
}

}  // namespace ombrel_lib
