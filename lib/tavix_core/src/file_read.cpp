#include "tavix_core/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "tavix_core/text.hpp"

namespace tavix_core::file {
namespace {

// A refusal of the system's, with its own text; a name that is not there is `NotFound`.
Error os_error(int code) {
    Error error = system_error(code, std::system_category().message(code));
    if (code == ENOENT) error.kind = ErrorKind::NotFound;
    return error;
}

// A file this reader will not read, with the number the system would give such a refusal.
Error refused(int code, std::string text) {
    Error error(std::move(text));
    error.code = code;
    return error;
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path, const ReadRules& rules) {
    return read_file_at(AT_FDCWD, path, rules);
}

Result<std::string> read_file_at(int folder_descriptor, const std::filesystem::path& name, const ReadRules& rules) {
    // Non-blocking, so that a pipe without a writer is refused below instead of waited on.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (rules.follow_link ? 0 : O_NOFOLLOW);
    Descriptor fd(::openat(folder_descriptor, name.c_str(), flags));
    if (fd.get() < 0) return os_error(errno);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return os_error(errno);
    if (S_ISDIR(status.st_mode)) return os_error(EISDIR);
    if (!S_ISREG(status.st_mode)) return refused(EINVAL, "It is not a regular file.");
    const auto too_large = [&] {
        return refused(EFBIG, fmt::format("The file is larger than {} MiB.", rules.limit >> 20));
    };
    if (static_cast<std::uintmax_t>(status.st_size) > rules.limit) return too_large();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return os_error(errno);
        if (got == 0) break;
        // The file may have grown since it was measured.
        if (bytes.size() + static_cast<std::size_t>(got) > rules.limit) return too_large();
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    if (rules.utf8 && !text::valid_utf8(bytes)) return refused(EILSEQ, std::string(NOT_UTF8));
    return bytes;
}

}  // namespace tavix_core::file
