#include "tavix_eb/text_file.hpp"

#include "tavix_core/file_read.hpp"
#include "tavix_core/text.hpp"

namespace tavix_eb {

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    // The folder is shared with other programs and sync clients: a link, a pipe (never waited on) or a
    // runaway file of that name is passed over like a missing one.
    auto read = tavix_core::file::read_file(path, {tavix_core::file::SHARED_FILE_LIMIT, false});
    if (!read || !tavix_core::text::valid_utf8(*read)) return std::nullopt;
    return std::move(*read);
}

}  // namespace tavix_eb
