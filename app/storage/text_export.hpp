#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/platform/host.hpp"
#include "tavix_core/result.hpp"

// Saving a text the page made (a summary, a CSV table, QORCODED records) where the user chooses. The
// formats are the page's; this side only offers the dialog and writes the bytes.
namespace ombrel_lib {

// The file kind when the page names none.
inline constexpr std::string_view DEFAULT_TEXT_EXTENSION = "csv";

// The save dialog's one filter: named by the extension in ASCII capitals ("Txt" -> "TXT"), matching the
// extension as given. The extension ends the saved file's name, so with its dot it must be one plain name
// (`library::child_path`): "\"{extension}\" cannot be used as a file extension." otherwise.
tavix_core::Result<FileFilter> text_filter(std::string_view extension);

// The suggested name as a file name alone: "/", NUL and the other control characters each become "-", so
// the dialog never takes it for a path.
std::string suggested_file_name(std::string_view suggested);

// Writes `text` to `path` byte for byte (no byte-order mark, no line end added) through a temporary file
// beside it and a rename, so a failed write leaves an existing file as it was and no temporary file
// behind. On failure the system's error text alone.
tavix_core::Result<void> save_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace ombrel_lib
