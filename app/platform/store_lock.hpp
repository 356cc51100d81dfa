#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "tavix_core/result.hpp"

// Turns between processes at a file the program rewrites whole: the window and an ombrel-cmd script may
// both change custom_ingredients.json, settings or the batch log, and each must read, change and write
// without the other writing in between, or one of them loses what it saved.
namespace ombrel_lib::library {

// How long a change waits for another process to finish its change of the same file.
inline constexpr std::chrono::milliseconds STORE_LOCK_PATIENCE{10'000};

// The advisory lock (flock) on "<file>.lock" beside a stored file, held until this goes out of scope.
// Each lock opens the lock file anew, so two threads of one process take turns as two processes do.
class StoreLock {
public:
    StoreLock(StoreLock&& other) noexcept;
    StoreLock& operator=(StoreLock&& other) noexcept;
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    ~StoreLock();

private:
    friend tavix_core::Result<StoreLock> lock_store(const std::filesystem::path&, std::chrono::milliseconds);
    explicit StoreLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Makes the folder of `file` if need be and waits up to `patience` for the lock on its lock file (never
// a link or anything but a regular file). Otherwise the error whose text ends "Could not save ...: "; `Busy`
// when another process held the lock all that time.
// Once held, the temporary files that a save killed in the middle left beside the file (or its backup)
// are removed: every writer of a locked file holds its lock, so none of them is still being written.
tavix_core::Result<StoreLock> lock_store(const std::filesystem::path& file,
                                         std::chrono::milliseconds patience = STORE_LOCK_PATIENCE);

// One version of a file that is only ever replaced whole (a new file renamed over it): a rename makes a
// new inode, so two versions differ in inode, size or change time.
struct FileVersion {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t changed_seconds = 0;
    std::int64_t changed_nanoseconds = 0;

    bool operator==(const FileVersion&) const = default;
};

// The version of the file at `path` (not following a link); nothing when there is no file to read.
std::optional<FileVersion> file_version(const std::filesystem::path& path);

}  // namespace ombrel_lib::library
