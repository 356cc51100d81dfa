/*
 * Loads and saves the batch log as one JSON document. Each record has one fields function, which
 * drives both json::read_record on the way in and json::to_value on the way out, so a key changed
 * there changes in both directions. Loading goes from path to bytes, through a UTF-8 check, to a
 * parsed BatchLog; saving makes the folder and then replaces the file. The overloads without a
 * file argument resolve batch_log_path first. Neither reading nor writing calls lock_batch_log, so
 * a caller that changes the log must take that lock before it reads.
 */
#include "app/batches/batch_log.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "app/platform/folders.hpp"
#include "app/platform/library.hpp"
#include "tavix_core/record_fields.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib {
namespace {

namespace json = tavix_core::json;
using tavix_core::Result;

constexpr auto text = json::text_field;
constexpr auto f64 = json::f64_field;

}  // namespace

// The order of these calls is the order of the written keys and also the position of each value in
// the array form: ["Binder", 140, 139.8] reads as name, planned_g, actual_g. Moving a line changes
// what such an array means.
void fields(auto& each, json::Of<BatchRow> auto& row) {
    each.record("BatchRow");
    each.required("name", row.name, text);
    each.required("planned_g", row.planned_g, f64);
    each.required("actual_g", row.actual_g, f64);
}

void fields(auto& each, json::Of<SharedBatch> auto& shared) {
    each.record("SharedBatch");
    each.required("id", shared.id, text);
    each.required("propellant", shared.propellant, json::record_field<exchange::BatchPropellant>);
    each.optional("revision", shared.revision, json::u32_field);
    each.optional("content", shared.content, text);
}

void fields(auto& each, json::Of<BatchEntry> auto& entry) {
    each.record("BatchEntry");
    each.optional("id", entry.id, json::u64_field);
    each.required("recipe", entry.recipe, text);
    each.required("date", entry.date, text);
    each.optional("batch", entry.batch, text);
    each.optional("summary", entry.summary, text);
    each.required("rows", entry.rows, json::sequence(json::record_field<BatchRow>));
    each.optional("notes", entry.notes, text);
    // An entry stored without this key or the next still loads, with no link and an empty map of
    // measured values.
    each.optional("shared", entry.shared, json::nullable(json::record_field<SharedBatch>), json::Skip::IfNone);
    each.optional("measured", entry.measured, exchange::measured_values_field, json::Skip::IfEmpty);
}

void fields(auto& each, json::Of<BatchLog> auto& log) {
    each.record("BatchLog");
    each.required("next_id", log.next_id, json::u64_field);
    each.required("items", log.items, json::sequence(json::record_field<BatchEntry>));
}

Result<BatchEntry> read_batch_entry(const json::Node& node) {
    return json::read_record<BatchEntry>(node);
}

Result<BatchLog> read_batch_log_value(const json::Node& node) {
    return json::read_record<BatchLog>(node);
}

json::Value to_json(const BatchEntry& entry) {
    return json::to_value(entry);
}

tavix_core::Result<std::filesystem::path> batch_log_path() {
    return folders::app_data_file(BATCH_LOG_FILE_NAME);
}

tavix_core::Result<BatchLog> read_batch_log() {
    auto path = batch_log_path();
    if (!path) return std::move(path).error();
    return read_batch_log(*path);
}

tavix_core::Result<BatchLog> read_batch_log(const std::filesystem::path& file) {
    auto bytes = library::read_file(file);
    if (!bytes) {
        // Only a file that is not there is an empty log: any other failure must not let the next write
        // replace a log that exists.
        if (bytes.error().kind == tavix_core::ErrorKind::NotFound) return BatchLog{};
        return tavix_core::fail(fmt::format("Could not read the batch log: {}", bytes.error().message));
    }
    const auto& contents = *bytes;
    // Checked before parsing, so a file in another encoding gets its own message and is not
    // reported as damaged JSON.
    if (!tavix_core::text::valid_utf8(contents)) {
        return tavix_core::fail("Could not read the batch log: the file is not UTF-8 text.");
    }
    auto log = json::read_document(contents, read_batch_log_value);
    if (!log) {
        return tavix_core::fail(
            fmt::format("The batch log file is damaged ({}): {}", log.error().message, library::display_text(file)));
    }
    return std::move(*log);
}

tavix_core::Result<void> write_batch_log(const BatchLog& log) {
    const auto path = batch_log_path();
    if (!path) return path.error();
    return write_batch_log(*path, log);
}

// The lock lasts as long as the returned StoreLock, so the caller has to keep that object alive
// until its write is done. A failure is worded as a failed save because the lock is taken on
// behalf of a change.
tavix_core::Result<library::StoreLock> lock_batch_log() {
    const auto path = batch_log_path();
    if (!path) return path.error();
    auto lock = library::lock_store(*path);
    if (!lock) return tavix_core::fail("Could not save the batch log: " + lock.error().message);
    return std::move(*lock);
}

tavix_core::Result<void> write_batch_log(const std::filesystem::path& file, const BatchLog& log) {
    if (auto made = library::create_folder_for(file); !made) return made;
    // The whole text is built before replace_file is called, so the old log is still untouched
    // while the new one is being serialised.
    if (auto written = library::replace_file(file, json::dump_pretty(json::to_value(log))); !written) {
        return tavix_core::fail(fmt::format("Could not save the batch log: {}", written.error().cause));
    }
    return tavix_core::ok();
}

}  // namespace ombrel_lib
