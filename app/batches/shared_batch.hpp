#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/batches/batch_log.hpp"
#include "app/batches/batch_propellant.hpp"
#include "app/batches/measured.hpp"
#include "tavix_core/json.hpp"
#include "tavix_core/result.hpp"

// The shared batch document: one file per published batch in Documents/Velmora/Batches, which the
// test-stand program offers when a firing is set up. Its revision moves only when its content changes.
namespace ombrel_lib::exchange {

inline constexpr std::string_view BATCH_FORMAT = "velmora.batch";

// One weighed line of the document.
struct BatchIngredient {
    std::string name;
    double planned_g = 0.0;
    double actual_g = 0.0;

    bool operator==(const BatchIngredient&) const = default;
};

struct BatchDocument {
    std::string format{BATCH_FORMAT};
    std::uint32_t version = 1;
    std::string id;  // the batch id
    std::uint32_t revision = 0;
    std::string generator;  // "Ombrel 0.67.2"
    std::string label;      // the entry's batch label, trimmed
    std::string made_on;    // the entry's date, trimmed
    BatchPropellant propellant;
    std::vector<BatchIngredient> ingredients;  // the entry's rows as logged
    double total_g = 0.0;                      // the actual weights added in row order
    MeasuredValues measured;
    std::string notes;        // trimmed
    std::string written_utc;  // 2026-12-16T12:00:00Z

    bool operator==(const BatchDocument&) const = default;
};

// The document of a shared entry, with the revision, generator and time given.
BatchDocument batch_document(const BatchEntry& entry, std::uint32_t revision, std::string generator,
                             std::string written_utc);

// Every key, in declaration order; "measured" is {} when there are none.
tavix_core::json::Value to_json(const BatchDocument& document);

// 64-bit FNV-1a over the bytes.
std::uint64_t fnv1a_64(std::string_view bytes);

// What a document says apart from when and by which program version it was written, and its revision:
// FNV-1a 64 of its compact JSON with revision 0, generator and written_utc empty, as 16 lowercase hex
// digits.
std::string fingerprint(const BatchDocument& document);

// Writes the shared batch document of a shared entry and records its revision and fingerprint in the
// entry; an entry that is not shared is left alone. The revision goes up by one when the content
// differs from what was last written. On failure the entry is unchanged and the text says why.
tavix_core::Result<void> publish_entry(BatchEntry& entry);
// The same, into `batches_folder` (or its error) for the program version and the time given.
tavix_core::Result<void> publish_entry(BatchEntry& entry,
                                       const tavix_core::Result<std::filesystem::path>& batches_folder,
                                       std::string_view version, std::chrono::system_clock::time_point now);

}  // namespace ombrel_lib::exchange
