// The one JSON reader every request, store and shared file goes through, and the writers that give
// back what it read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tavix_core/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto document = tavix_core::json::parse_document(text);
    if (!document) return 0;
    const auto copy = document->value;
    const auto again = tavix_core::json::parse_document(tavix_core::json::dump(copy));
    if (again) (void)tavix_core::json::dump_pretty(tavix_core::json::sorted_keys(again->value));
    if (!document->line_starts.empty()) (void)document->where(document->layout.end);
    return 0;
}
