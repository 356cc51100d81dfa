/*
 * Keeps processes from changing the same file at once, through an exclusive `flock` on a
 * neighbouring lock file. `lock_store` opens that file, retries until the lock is granted or the
 * patience runs out, and clears left-over temporaries before it returns a `StoreLock`. That object
 * owns the descriptor and so the lock. `file_version` takes no lock and identifies a file's
 * present state by its metadata.
 */
#include "app/platform/store_lock.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "app/platform/library.hpp"

namespace ombrel_lib::library {
namespace {

std::string os_error(int code) {
    return std::system_category().message(code);
}

// Removes the temporary files that writers of `file` killed in the middle of a save left beside it, and
// those of its backup. Only a holder of the file's lock calls this, so no write of it is under way.
void remove_stale_temporaries(const std::filesystem::path& file) {
    // A bare file name has an empty parent path, which `opendir` would refuse, so "." stands in
    // for it.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const std::string target = file.filename().string();
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return;
    const int fd = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        if (!temporary_name_of(entry->d_name, target)) continue;
        struct stat status {};
        // Working relative to the open listing keeps the check and the removal in the folder that
        // was read. A symlink is judged as itself, not by its target.
        if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(status.st_mode)) {
            ::unlinkat(fd, entry->d_name, 0);
        }
    }
    ::closedir(listing);
}

}  // namespace

// -1 marks an object that owns nothing, so the descriptor is closed once, by its last owner.
StoreLock::StoreLock(StoreLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

StoreLock& StoreLock::operator=(StoreLock&& other) noexcept {
    // Without this test, assigning an object to itself would close the descriptor it keeps.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

StoreLock::~StoreLock() {
    // Closing the lock file's last descriptor releases the lock.
    if (fd_ >= 0) ::close(fd_);
}

tavix_core::Result<StoreLock> lock_store(const std::filesystem::path& file, std::chrono::milliseconds patience) {
    if (auto folder = create_folder_for(file); !folder) return folder.error();
    std::filesystem::path lock_path = file;
    // `+=` appends without a separator: "store.json" becomes "store.json.lock". A `flock` belongs
    // to the opened file and not to its name, so a separate file keeps the lock meaningful even
    // when the guarded one is replaced.
    lock_path += ".lock";
    const auto system_failure = [&lock_path](int code) {
        return tavix_core::system_error(code, fmt::format("{}: {}", display_text(lock_path), os_error(code)));
    };
    // O_NOFOLLOW makes the open fail on a symlink, and O_CLOEXEC keeps a program started by exec
    // from inheriting the descriptor and holding the lock on.
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return system_failure(errno);
    // From here on each early return closes the descriptor through `lock`.
    StoreLock lock(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) return system_failure(errno);
    if (!S_ISREG(status.st_mode)) {
        return tavix_core::fail(fmt::format("{} is not a regular file.", display_text(lock_path)));
    }

    // The steady clock is unaffected by changes to the system time.
    const auto give_up = std::chrono::steady_clock::now() + patience;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            remove_stale_temporaries(file);
            return lock;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return system_failure(errno);
        // The deadline is tested after an attempt, so a patience of zero still tries once.
        if (std::chrono::steady_clock::now() >= give_up) {
            return tavix_core::fail(fmt::format("another Ombrel process has been changing {} for more than {} seconds.",
                                                display_text(file.filename()), patience.count() / 1000),
                                    tavix_core::ErrorKind::Busy);
        }
        std::this_thread::sleep_for(pause);
        // The waits run 1, 2, 4, 8, 16, 32 and then 50 ms each.
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

std::optional<FileVersion> file_version(const std::filesystem::path& path) {
    struct stat status {};
    // `lstat` describes a symlink itself, and any failure gives nothing, not only a missing file.
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return FileVersion{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                       static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_ctim.tv_sec),
                       static_cast<std::int64_t>(status.st_ctim.tv_nsec)};
}

}  // namespace ombrel_lib::library
