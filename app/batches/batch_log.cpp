#include "app/batches/batch_log.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "app/platform/folders.hpp"
#include "app/platform/library.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib {
namespace {

namespace json = tavix_core::json;
using json::RecordFields;
using tavix_core::Error;
using tavix_core::Result;

Result<std::optional<SharedBatch>> read_optional_shared(const json::Node& node) {
    return json::read_nullable<SharedBatch>(read_shared_batch, node);
}

}  // namespace

Result<BatchRow> read_batch_row(const json::Node& node) {
    BatchRow row;
    RecordFields fields(node, "BatchRow");
    fields.required("name", json::read_text, row.name);
    fields.required("planned_g", json::read_f64, row.planned_g);
    fields.required("actual_g", json::read_f64, row.actual_g);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return row;
}

Result<SharedBatch> read_shared_batch(const json::Node& node) {
    SharedBatch shared;
    RecordFields fields(node, "SharedBatch");
    fields.required("id", json::read_text, shared.id);
    fields.required("propellant", exchange::read_batch_propellant, shared.propellant);
    fields.optional("revision", json::read_u32, shared.revision);
    fields.optional("content", json::read_text, shared.content);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return shared;
}

Result<BatchEntry> read_batch_entry(const json::Node& node) {
    BatchEntry entry;
    RecordFields fields(node, "BatchEntry");
    fields.optional("id", json::read_u64, entry.id);
    fields.required("recipe", json::read_text, entry.recipe);
    fields.required("date", json::read_text, entry.date);
    fields.optional("batch", json::read_text, entry.batch);
    fields.optional("summary", json::read_text, entry.summary);
    fields.required("rows", json::read_sequence<BatchRow, read_batch_row>, entry.rows);
    fields.optional("notes", json::read_text, entry.notes);
    fields.optional("shared", read_optional_shared, entry.shared);
    fields.optional("measured", exchange::read_measured_values, entry.measured);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return entry;
}

Result<BatchLog> read_batch_log_value(const json::Node& node) {
    BatchLog log;
    RecordFields fields(node, "BatchLog");
    fields.required("next_id", json::read_u64, log.next_id);
    fields.required("items", json::read_sequence<BatchEntry, read_batch_entry>, log.items);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return log;
}

json::Value to_json(const BatchRow& row) {
    json::Value object = json::Value::object();
    object["name"] = row.name;
    object["planned_g"] = json::number(row.planned_g);
    object["actual_g"] = json::number(row.actual_g);
    return object;
}

json::Value to_json(const SharedBatch& shared) {
    json::Value object = json::Value::object();
    object["id"] = shared.id;
    object["propellant"] = exchange::to_json(shared.propellant);
    object["revision"] = shared.revision;
    object["content"] = shared.content;
    return object;
}

json::Value to_json(const BatchEntry& entry) {
    json::Value object = json::Value::object();
    object["id"] = entry.id;
    object["recipe"] = entry.recipe;
    object["date"] = entry.date;
    object["batch"] = entry.batch;
    object["summary"] = entry.summary;
    json::Value rows = json::Value::array();
    for (const auto& row : entry.rows) rows.push_back(to_json(row));
    object["rows"] = std::move(rows);
    object["notes"] = entry.notes;
    if (entry.shared) object["shared"] = to_json(*entry.shared);
    if (!entry.measured.empty()) object["measured"] = exchange::to_json(entry.measured);
    return object;
}

json::Value to_json(const BatchLog& log) {
    json::Value object = json::Value::object();
    object["next_id"] = log.next_id;
    json::Value items = json::Value::array();
    for (const auto& entry : log.items) items.push_back(to_json(entry));
    object["items"] = std::move(items);
    return object;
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
    if (const auto* failure = std::get_if<library::ReadFailure>(&bytes)) {
        // Only a file that is not there is an empty log: any other failure must not let the next write
        // replace a log that exists.
        if (failure->code == ENOENT) return BatchLog{};
        return tavix_core::fail(fmt::format("Could not read the batch log: {}", failure->text));
    }
    const auto& text = std::get<std::string>(bytes);
    if (!tavix_core::text::valid_utf8(text)) {
        return tavix_core::fail("Could not read the batch log: the file is not UTF-8 text.");
    }
    auto log = json::read_document(text, read_batch_log_value);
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

tavix_core::Result<library::StoreLock> lock_batch_log() {
    const auto path = batch_log_path();
    if (!path) return path.error();
    auto lock = library::lock_store(*path);
    if (!lock) return tavix_core::fail("Could not save the batch log: " + lock.error().message);
    return std::move(*lock);
}

tavix_core::Result<void> write_batch_log(const std::filesystem::path& file, const BatchLog& log) {
    if (auto made = library::create_folder_for(file); !made) return made;
    if (auto written = library::replace_file(file, json::dump_pretty(to_json(log))); !written) {
        return tavix_core::fail(fmt::format("Could not save the batch log: {}", written.error().cause));
    }
    return tavix_core::ok();
}

}  // namespace ombrel_lib
