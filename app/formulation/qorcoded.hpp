#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/formulation/app_state.hpp"
#include "tavix_core/json.hpp"
#include "tavix_core/result.hpp"

// QORCODED ingredient files, the fixed-column format of older propellant programs: the import of a
// user's file into the custom ingredients, and the records of a recipe's ingredients for those programs.
namespace ombrel_lib {

// What an import did; also its JSON answer, keys in this order.
struct ImportReport {
    std::uint64_t added = 0;
    std::uint64_t already_present = 0;
    // "NAME (imported)": records added beside a built-in ingredient of the same name with other data.
    std::vector<std::string> renamed;
    // One text per record left out: this import's own reasons in file order, then the reader's warnings.
    std::vector<std::string> skipped;
};

tavix_core::json::Value report_json(const ImportReport& report);

// The most a QORCODED file chosen for import may hold: some 200,000 records.
inline constexpr std::size_t IMPORT_FILE_LIMIT = 16u << 20;

// Adds the records of a QORCODED file's bytes to the custom ingredients, leaving out what the library
// already has, then persists. A byte that is not UTF-8 keeps its column and shows as U+FFFD in a name.
// The report, or the message when the file holds no record or the save failed.
tavix_core::Result<ImportReport> import_qorcoded_bytes(AppState& state, std::string_view bytes);

// The text of QORCODED records, as distinct from a message.
struct QorcodedRecords {
    std::string text;
};

// The ingredients with these ids as QORCODED records, numbered from 1 in the order given, each 80
// columns, "]" and CR LF. Refused whole, naming the first ingredient that does not fit, rather than
// written with shifted columns: the records, or the message.
tavix_core::Result<QorcodedRecords> qorcoded_records(const AppState& state, std::span<const std::uint64_t> ids);

}  // namespace ombrel_lib
