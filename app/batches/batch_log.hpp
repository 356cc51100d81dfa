#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/batches/batch_propellant.hpp"
#include "app/batches/measured.hpp"
#include "app/platform/store_lock.hpp"
#include "tavix_core/json.hpp"
#include "tavix_core/record.hpp"
#include "tavix_core/result.hpp"

// The batch log: the user's own record of every batch mixed, kept whole in batch_log.json in the
// application data folder. Every batch command reads it, changes it in memory and writes it back whole.
namespace ombrel_lib {

inline constexpr std::string_view BATCH_LOG_FILE_NAME = "batch_log.json";

// One weighed ingredient line.
struct BatchRow {
    std::string name;  // as the batch sheet showed it
    double planned_g = 0.0;
    double actual_g = 0.0;  // what the scale read

    bool operator==(const BatchRow&) const = default;
};

// The link from a logged batch to its shared batch document.
struct SharedBatch {
    std::string id;  // the batch id, also the document's file name without ".json"
    exchange::BatchPropellant propellant;
    std::uint32_t revision = 0;  // of the document last written; 1 or more once published
    std::string content;         // the fingerprint of the document last written; empty before the first

    bool operator==(const SharedBatch&) const = default;
};

struct BatchEntry {
    std::uint64_t id = 0;  // unique within the log, never reused
    std::string recipe;
    std::string date;     // the day of mixing as the page gave it, 2024-05-17
    std::string batch;    // the user's label
    std::string summary;  // the batch sheet's summary line
    std::vector<BatchRow> rows;
    std::string notes;
    std::optional<SharedBatch> shared;
    exchange::MeasuredValues measured;

    bool operator==(const BatchEntry&) const = default;
};

struct BatchLog {
    std::uint64_t next_id = 0;      // the highest id issued so far
    std::vector<BatchEntry> items;  // newest first

    bool operator==(const BatchLog&) const = default;
};

// Readers: an object by key (unknown keys passed over, a key given twice refused) or an array by position.
tavix_core::Result<BatchEntry> read_batch_entry(const tavix_core::json::Node& node);
tavix_core::Result<BatchLog> read_batch_log_value(const tavix_core::json::Node& node);

// Keys in declaration order; an entry leaves out "shared" when it is not shared and "measured" when
// there are none. Compact with json::dump (the page's list); the file is the whole log, pretty.
tavix_core::json::Value to_json(const BatchEntry& entry);

// The file in the application data folder; "Could not find the application data folder." when there
// is none. Creates nothing.
tavix_core::Result<std::filesystem::path> batch_log_path();

// The log in the file: an empty one when there is no file (nothing is written), "Could not read the
// batch log: {}" when it cannot be read, "The batch log file is damaged ({fault at line and column}):
// {path}" when it does not read as a log.
tavix_core::Result<BatchLog> read_batch_log();
tavix_core::Result<BatchLog> read_batch_log(const std::filesystem::path& file);

// Replaces the file whole, flushed before and after the rename, creating its folder: the system's text
// when the folder cannot be made, "Could not save the batch log: {}" when the file cannot be written.
tavix_core::Result<void> write_batch_log(const BatchLog& log);
// The log's lock, held by a command from its read to its write so that another process's change in
// between is not lost; the text for the user when it cannot be had.
tavix_core::Result<library::StoreLock> lock_batch_log();
tavix_core::Result<void> write_batch_log(const std::filesystem::path& file, const BatchLog& log);

}  // namespace ombrel_lib
