#include "tavix_eb/text_file.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "tavix_core/text.hpp"

namespace tavix_eb {

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    // Only a regular file, so that a pipe of that name is never waited on.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad() || bytes.bad()) return std::nullopt;
    std::string text = std::move(bytes).str();
    if (!tavix_core::text::valid_utf8(text)) return std::nullopt;
    return text;
}

}  // namespace tavix_eb
