/*
 * Replaces a file as a whole, so a reader finds either the old content or the new. `write_atomic`
 * holds the target's lock while the bytes go to a neighbouring temporary file, are flushed, and
 * are renamed over the target; a last flush covers the folder. The order matters: a rename before
 * the flush could leave the target's name on incomplete data after a crash.
 */
#include "app/library.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "tavix_core/text.hpp"

namespace ombrel_lib::library {
namespace {

std::string os_error(int code) { return std::system_category().message(code); }

// One lock per target path, kept for the life of the program (the set of targets is small).
std::mutex& target_lock(const std::filesystem::path& target) {
    // Guards only the map and is released on return. The disk work runs under the returned lock,
    // so writes to different targets do not wait for each other.
    static std::mutex registry_lock;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    // Different spellings of one path must share a lock: with /home/u as the current folder,
    // `x/../a.json` and `a.json` both become `/home/u/a.json`.
    const std::string key = std::filesystem::absolute(target).lexically_normal().string();
    const std::lock_guard guard(registry_lock);
    auto& slot = locks[key];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

// Writes the whole buffer and flushes it to the disk; the error code of the first failure, or 0.
int write_and_sync(const std::filesystem::path& path, std::string_view bytes) {
    // `O_TRUNC` clears whatever an interrupted earlier write left under this name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    int failure = 0;
    while (left > 0) {
        const ssize_t written = ::write(fd, at, left);
        if (written < 0) {
            // A signal arrived before any byte was written, so the same piece is tried again.
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        // One call may take less than it was given: if 600 of 1000 bytes are written, the next
        // round starts at byte 600 with 400 left.
        at += written;
        left -= static_cast<std::size_t>(written);
    }
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    // Closed after a failure too, so the descriptor is not leaked; its own error counts only if
    // nothing failed before.
    if (::close(fd) != 0 && failure == 0) failure = errno;
    return failure;
}

}  // namespace

std::filesystem::path temporary_path(const std::filesystem::path& target) {
    const std::string name = target.filename().string();
    const auto dot = name.rfind('.');
    // A leading dot does not start an extension, so `.config` becomes `.config..tmp`. Nor does an
    // ending that is not valid UTF-8.
    const bool has_extension = dot != std::string::npos && dot != 0 && name != ".." &&
                               tavix_core::text::valid_utf8(std::string_view(name).substr(dot + 1));
    std::filesystem::path temporary = target;
    temporary.replace_filename(has_extension ? name + ".tmp" : name + "..tmp");
    return temporary;
}

std::optional<std::string> write_atomic(const std::filesystem::path& target, std::string_view bytes) {
    const std::lock_guard guard(target_lock(target));
    const std::filesystem::path temporary = temporary_path(target);
    if (const int failure = write_and_sync(temporary, bytes)) {
        return "Could not write " + temporary.string() + ": " + os_error(failure);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // Saved at once, since the `unlink` below may overwrite `errno`.
        const int failure = errno;
        ::unlink(temporary.c_str());
        return "Could not finish writing " + target.string() + ": " + os_error(failure);
    }
    // Make the rename itself durable: flush the folder's entry.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // The target already has its new content here, so a folder that cannot be opened or flushed
    // does not turn the write into a failure.
    if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return std::nullopt;
}

}  // namespace ombrel_lib::library
