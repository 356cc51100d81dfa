#include "app/storage/library.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>

#include <glib.h>

#include "app/platform/folders.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib::library {
namespace {

std::string os_error(int code) {
    return std::system_category().message(code);
}

// One lock per target path, kept for the life of the program (the set of targets is small).
std::mutex& target_lock(const std::filesystem::path& target) {
    static std::mutex registry_lock;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    const std::string key = std::filesystem::absolute(target).lexically_normal().string();
    const std::lock_guard guard(registry_lock);
    auto& slot = locks[key];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

// Writes the whole buffer and flushes it to the disk; the error code of the first failure, or 0. `opened`
// tells whether the file was opened (and so holds whatever was written before a failure).
int write_and_sync(const std::filesystem::path& path, std::string_view bytes, bool executable, bool& opened) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, executable ? 0755 : 0666);
    if (fd < 0) return errno;
    opened = true;
    // A temporary file left by an earlier run keeps its old mode through O_CREAT.
    if (executable && ::fchmod(fd, 0755) != 0) {
        const int failure = errno;
        ::close(fd);
        return failure;
    }
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    int failure = 0;
    while (left > 0) {
        const ssize_t written = ::write(fd, at, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        at += written;
        left -= static_cast<std::size_t>(written);
    }
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    return failure;
}

// "vmprop" in any letter case after the last dot, with something before that dot.
bool propellant_document(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    return tavix_core::text::lower_ascii(std::string_view(name).substr(dot + 1)) == "vmprop";
}

std::string lossy_utf8(const std::string& bytes) {
    gchar* valid = g_utf8_make_valid(bytes.c_str(), static_cast<gssize>(bytes.size()));
    std::string text(valid);
    g_free(valid);
    return text;
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

std::optional<Entry> read_entry(const std::filesystem::path& path) {
    const auto text = read_text(path);
    if (!text || !tavix_core::text::valid_utf8(*text)) return std::nullopt;
    auto document = nlohmann::json::parse(*text, nullptr, false);
    if (!document.is_object() || !document.contains("propellant")) return std::nullopt;
    Entry entry;
    entry.file_name = lossy_utf8(path.filename().string());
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

}  // namespace

std::filesystem::path temporary_path(const std::filesystem::path& target) {
    const std::string name = target.filename().string();
    const auto dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot != 0 && name != ".." &&
                               tavix_core::text::valid_utf8(std::string_view(name).substr(dot + 1));
    std::filesystem::path temporary = target;
    temporary.replace_filename(has_extension ? name + ".tmp" : name + "..tmp");
    return temporary;
}

std::optional<WriteFailure> replace_file(const std::filesystem::path& target, std::string_view bytes, bool executable) {
    const std::lock_guard guard(target_lock(target));
    const std::filesystem::path temporary = temporary_path(target);
    bool opened = false;
    if (const int failure = write_and_sync(temporary, bytes, executable, opened)) {
        // A temporary file cut short is of no use to anyone; one that could not be opened is left alone.
        if (opened) ::unlink(temporary.c_str());
        return WriteFailure{temporary, false, failure};
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int failure = errno;
        ::unlink(temporary.c_str());
        return WriteFailure{temporary, true, failure};
    }
    // Make the rename itself durable: flush the folder's entry.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return std::nullopt;
}

std::optional<std::string> write_atomic(const std::filesystem::path& target, std::string_view bytes, bool executable) {
    const auto failure = replace_file(target, bytes, executable);
    if (!failure) return std::nullopt;
    if (failure->renaming) return "Could not finish writing " + target.string() + ": " + os_error(failure->code);
    return "Could not write " + failure->temporary.string() + ": " + os_error(failure->code);
}

std::variant<std::string, int> read_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    std::string bytes;
    char buffer[65536];
    int failure = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failure = errno;
            break;
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (failure != 0) return failure;
    return bytes;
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

}  // namespace ombrel_lib::library

namespace ombrel_lib {

std::variant<std::filesystem::path, std::string> shared_folder(std::string_view a, std::string_view b) {
    const auto documents = folders::documents();
    if (!documents) return std::string("Could not find the Documents folder.");
    return *documents / a / b;
}

}  // namespace ombrel_lib
