#include "app/exchange/fit_file.hpp"

namespace ombrel_lib::exchange {

tavix_core::Result<tavix_core::json::Value> read_fit_file(std::string_view text) {
    auto document = tavix_core::json::parse_document(text, {.max_depth = FIT_FILE_NESTING});
    if (!document) return tavix_core::fail("That file is not valid JSON: " + document.error().message);
    return std::move(document->value);
}

}  // namespace ombrel_lib::exchange
