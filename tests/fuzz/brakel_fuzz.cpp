// Propellants shared with Brakel: the record the page sends for a propellant document (checked, and its
// document built), and a document of the shared library as the library's listing reads it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/platform/library.hpp"
#include "app/siblings/brakel.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace brakel = ombrel_lib::brakel;
    namespace json = tavix_core::json;
    if (size == 0) return 0;
    // The first byte picks the reader, so one corpus serves both.
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        auto record = json::read_document(text, brakel::read_propellant);
        if (record) {
            (void)record->validate();
            (void)brakel::Propellant::document(*record, "Ombrel 0.67.2");
        }
    } else if (auto entry = ombrel_lib::library::entry_from_text("Blue.vmprop", text)) {
        (void)ombrel_lib::library::content(entry->propellant);
    }
    return 0;
}
