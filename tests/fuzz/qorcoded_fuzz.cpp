// A QORCODED file chosen for import: read, checked against the built-in list and added to a store that
// has no file, then written back as records.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/formulation/qorcoded.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ombrel_lib::AppState state;
    const auto imported =
        ombrel_lib::import_qorcoded_bytes(state, std::string_view(reinterpret_cast<const char*>(data), size));
    if (imported) {
        const auto ids = state.read_custom([](const ombrel_lib::CustomFile& file) {
            std::vector<std::uint64_t> list;
            for (const auto& record : file.items) list.push_back(record.id);
            return list;
        });
        (void)ombrel_lib::qorcoded_records(state, ids);
    }
    return 0;
}
