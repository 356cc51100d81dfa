#pragma once
#include <string>
#include <string_view>

#include "tavix_core/json.hpp"
#include "tavix_core/result.hpp"

// Test-stand fit files: a burn-rate law fitted by the test-stand program, handed to the page as the
// file holds it; the page takes the law out of it.
namespace ombrel_lib::exchange {

// The deepest a fit file may nest its arrays and objects.
inline constexpr std::size_t FIT_FILE_NESTING = 512;

// The file's one JSON value, whatever its type, or "That file is not valid JSON: {reader's text}" (which
// ends with the line and column).
tavix_core::Result<tavix_core::json::Value> read_fit_file(std::string_view text);

}  // namespace ombrel_lib::exchange
