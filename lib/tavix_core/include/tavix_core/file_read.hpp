#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include "tavix_core/result.hpp"

// The one way the program reads a whole file from disk: only a regular file, never waiting on a pipe,
// never past a size limit, and through a link only when the caller allows it.
namespace tavix_core::file {

// The most a document of a shared folder may hold; a larger one is passed over unread.
inline constexpr std::size_t SHARED_FILE_LIMIT = 16u << 20;
// The most a file of the program's own or one the user picked may hold.
inline constexpr std::size_t OWN_FILE_LIMIT = 64u << 20;

struct ReadRules {
    std::size_t limit = OWN_FILE_LIMIT;
    // A file the user picked or keeps may be a link; a file in a shared folder is read only as itself.
    bool follow_link = true;
    // The file must be UTF-8 text: other bytes are refused (EILSEQ, NOT_UTF8).
    bool utf8 = false;
};

// What `read_file` answers for a file that must be UTF-8 text and is not.
inline constexpr std::string_view NOT_UTF8 = "stream did not contain valid UTF-8";

// The whole file's bytes. Only a regular file is read (a pipe, device or folder is refused without
// waiting on it), only up to the limit, and, when the rules ask for text, only when it is UTF-8.
// The error's text is for the user (the system's text, or what made the file unreadable) and its
// `code` the system's error number (EINVAL, EFBIG or EILSEQ for the rules' refusals); a file that is
// not there is `NotFound`.
Result<std::string> read_file(const std::filesystem::path& path, const ReadRules& rules = {});
// The same for `name` in the open folder `folder_descriptor` (a relative name is looked up there).
Result<std::string> read_file_at(int folder_descriptor, const std::filesystem::path& name, const ReadRules& rules = {});

}  // namespace tavix_core::file
