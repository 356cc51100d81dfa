// The program's own record files as their commands read them: the batch log, My propellants, prices,
// a solve request, and the erosive registries other programs share.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "app/batches/batch_log.hpp"
#include "app/formulation/solve_request.hpp"
#include "app/storage/my_propellants.hpp"
#include "app/storage/settings.hpp"
#include "tavix_eb/fields.hpp"
#include "tavix_eb/registry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    namespace json = tavix_core::json;
    // The first byte picks the reader, so one corpus serves them all.
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 6) {
        case 0:
            (void)json::read_document(text, ombrel_lib::read_batch_log_value);
            break;
        case 1: {
            // My propellants is read from its file: both ways, the scan of the program's own form and the
            // reading of any other.
            static const std::filesystem::path file = [] {
                char pattern[] = "/tmp/ombrel-records-fuzz-XXXXXX";
                if (::mkdtemp(pattern) == nullptr) std::abort();
                return std::filesystem::path(pattern) / "my_propellants.json";
            }();
            std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
            (void)ombrel_lib::list_my_propellants(file);
            break;
        }
        case 2:
            (void)json::read_document(text, [](const json::Node& node) { return ombrel_lib::read_price_file(node.value()); });
            break;
        case 3:
            (void)json::read_document(text, ombrel_lib::read_solve_request);
            break;
        case 4:
            (void)tavix_eb::fields::read_registry_text(text);
            break;
        default:
            (void)tavix_eb::registry::read_registry_text(text);
            break;
    }
    return 0;
}
