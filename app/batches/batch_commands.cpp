#include "app/batches/batch_commands.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "app/batches/batch_id.hpp"
#include "app/batches/shared_batch.hpp"
#include "app/platform/library.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib {
namespace {

namespace json = tavix_core::json;

constexpr std::string_view NO_LONGER_IN_LOG = "That batch is no longer in the log.";

BatchEntry* find_entry(BatchLog& log, std::uint64_t id) {
    const auto found =
        std::find_if(log.items.begin(), log.items.end(), [id](const BatchEntry& entry) { return entry.id == id; });
    return found == log.items.end() ? nullptr : &*found;
}

bool usable_weight(double grams) {
    return std::isfinite(grams) && grams >= 0.0;
}

SharedBatch new_shared_part(const exchange::BatchPropellant& propellant) {
    return SharedBatch{exchange::new_batch_id(), propellant, 1, ""};
}

}  // namespace

json::Value to_json(const LoggedBatch& logged) {
    json::Value object = json::Value::object();
    object["id"] = logged.id;
    object["shared_id"] = logged.shared_id ? json::Value(*logged.shared_id) : json::Value();
    object["not_shared"] = logged.not_shared ? json::Value(*logged.not_shared) : json::Value();
    return object;
}

std::variant<std::vector<BatchEntry>, std::string> list_batches() {
    auto log = read_batch_log();
    if (auto* error = std::get_if<std::string>(&log)) return std::move(*error);
    return std::move(std::get<BatchLog>(log).items);
}

std::variant<LoggedBatch, std::string> log_batch(BatchEntry entry,
                                                 const std::optional<exchange::BatchPropellant>& propellant) {
    const auto lock = lock_batch_log();
    if (const auto* error = std::get_if<std::string>(&lock)) return *error;
    auto read = read_batch_log();
    if (auto* error = std::get_if<std::string>(&read)) return std::move(*error);
    BatchLog& log = std::get<BatchLog>(read);

    LoggedBatch answer;
    entry.shared.reset();
    if (propellant) {
        if (auto refusal = library_has(*propellant)) {
            answer.not_shared = std::move(refusal);
        } else {
            entry.shared = new_shared_part(*propellant);
        }
    }
    std::erase_if(entry.rows, [](const BatchRow& row) { return tavix_core::text::trim(row.name).empty(); });
    if (entry.rows.empty()) return std::string("There are no weights to log.");
    for (const auto& row : entry.rows) {
        if (!usable_weight(row.planned_g) || !usable_weight(row.actual_g)) {
            return std::string("Every weight must be a number, zero or above.");
        }
    }
    // A value the log keeps must be one a batch may carry, shared or not.
    for (const auto& [key, value] : entry.measured) {
        if (auto refusal = exchange::check_measured(key, value)) return std::move(*refusal);
    }

    log.next_id += 1;
    entry.id = log.next_id;
    entry.recipe = std::string(tavix_core::text::trim(entry.recipe));
    log.items.insert(log.items.begin(), std::move(entry));
    BatchEntry& logged = log.items.front();
    if (logged.shared) {
        if (auto failure = exchange::publish_entry(logged)) {
            logged.shared.reset();
            answer.not_shared = std::move(failure);
        } else {
            answer.shared_id = logged.shared->id;
        }
    }
    if (auto error = write_batch_log(log)) return std::move(*error);
    answer.id = logged.id;
    return answer;
}

std::variant<SharedBatchId, std::string> share_batch(std::uint64_t id, const exchange::BatchPropellant& propellant) {
    const auto lock = lock_batch_log();
    if (const auto* error = std::get_if<std::string>(&lock)) return *error;
    auto read = read_batch_log();
    if (auto* error = std::get_if<std::string>(&read)) return std::move(*error);
    BatchLog& log = std::get<BatchLog>(read);
    BatchEntry* entry = find_entry(log, id);
    if (entry == nullptr) return std::string(NO_LONGER_IN_LOG);
    if (entry->shared) return SharedBatchId{entry->shared->id};
    if (auto refusal = library_has(propellant)) return std::move(*refusal);
    entry->shared = new_shared_part(propellant);
    if (auto failure = exchange::publish_entry(*entry)) return std::move(*failure);
    if (auto error = write_batch_log(log)) return std::move(*error);
    return SharedBatchId{entry->shared->id};
}

std::optional<std::string> set_batch_measured(std::uint64_t id, const std::string& key,
                                              const std::optional<exchange::Measured>& value) {
    const auto lock = lock_batch_log();
    if (const auto* error = std::get_if<std::string>(&lock)) return *error;
    auto read = read_batch_log();
    if (auto* error = std::get_if<std::string>(&read)) return std::move(*error);
    BatchLog& log = std::get<BatchLog>(read);
    BatchEntry* entry = find_entry(log, id);
    if (entry == nullptr) return std::string(NO_LONGER_IN_LOG);
    if (value) {
        if (auto refusal = exchange::check_measured(key, *value)) return refusal;
        entry->measured.insert_or_assign(key, *value);
    } else {
        entry->measured.erase(key);
    }
    if (auto failure = exchange::publish_entry(*entry)) return failure;
    return write_batch_log(log);
}

std::optional<std::string> delete_batch(std::uint64_t id) {
    const auto lock = lock_batch_log();
    if (const auto* error = std::get_if<std::string>(&lock)) return *error;
    auto read = read_batch_log();
    if (auto* error = std::get_if<std::string>(&read)) return std::move(*error);
    BatchLog& log = std::get<BatchLog>(read);
    if (const BatchEntry* entry = find_entry(log, id); entry != nullptr && entry->shared) {
        const auto folder = shared_folder("Velmora", "Batches");
        if (const auto* error = std::get_if<std::string>(&folder)) return *error;
        // The id comes back from a file the user can edit: only a batch id ever names a file.
        if (!exchange::is_batch_id(entry->shared->id)) return fmt::format("{} is not a batch id.", entry->shared->id);
        const auto document = std::get<std::filesystem::path>(folder) / (entry->shared->id + ".json");
        if (::unlink(document.c_str()) != 0 && errno != ENOENT) {
            return fmt::format("Could not remove the shared batch file: {}", std::system_category().message(errno));
        }
    }
    std::erase_if(log.items, [id](const BatchEntry& entry) { return entry.id == id; });
    return write_batch_log(log);
}

}  // namespace ombrel_lib
