#include "app/exchange/fit_file.hpp"

namespace ombrel_lib::exchange {

tavix_core::Result<tavix_core::json::Value> read_fit_file(std::string_view text) {
    try {
        return tavix_core::json::parse_document(text, {.max_depth = FIT_FILE_NESTING}).value;
    } catch (const tavix_core::json::ReadError& error) {
        return tavix_core::fail(std::string("That file is not valid JSON: ") + error.what());
    }
}

}  // namespace ombrel_lib::exchange
