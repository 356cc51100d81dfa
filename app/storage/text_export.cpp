#include "app/storage/text_export.hpp"

#include <fmt/format.h>

#include "app/platform/library.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib {

tavix_core::Result<FileFilter> text_filter(std::string_view extension) {
    // Joined to the name the user chose, an extension such as "/../x" would lead out of the folder they chose.
    if (!library::child_path({}, "." + std::string(extension))) {
        return tavix_core::fail(
            fmt::format("{} cannot be used as a file extension.", tavix_core::text::debug_quote(extension)));
    }
    std::string name(extension);
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return FileFilter{std::move(name), {std::string(extension)}};
}

std::string suggested_file_name(std::string_view suggested) {
    std::string name(suggested);
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 0x20 || byte == 0x7f) c = '-';
    }
    return name;
}

tavix_core::Result<void> save_text_file(const std::filesystem::path& path, std::string_view text) {
    // The user chose the path: a link there leads to the file they mean.
    const auto written = library::replace_file(path, text, {.follow_link = true});
    if (written) return tavix_core::ok();
    return tavix_core::fail(written.error().cause);
}

}  // namespace ombrel_lib
