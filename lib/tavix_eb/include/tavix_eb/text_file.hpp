#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace tavix_eb {

// The whole of a regular file as UTF-8 text, or none when it cannot be read as such for any reason (no
// such file, no permission, a folder, a pipe or device, a link, more than 16 MiB, bytes that are not
// UTF-8). The registries Brakel publishes are read this way: a file that does not read is the same as no
// file.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace tavix_eb
