/*
 * Carries out the user's commands on the batch log and keeps the shared batch documents in step
 * with it. A changing command takes the log's lock, reads the log, edits it in memory, publishes
 * or removes the shared document, and writes the log last, with the lock held throughout. Errors
 * on the way return before that write, so the edits in memory are dropped.
 */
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

// The pointer goes into log.items, so it holds only until entries are added or removed.
BatchEntry* find_entry(BatchLog& log, std::uint64_t id) {
    const auto found =
        std::find_if(log.items.begin(), log.items.end(), [id](const BatchEntry& entry) { return entry.id == id; });
    return found == log.items.end() ? nullptr : &*found;
}

// Zero is allowed; NaN, infinity and negative weights are not.
bool usable_weight(double grams) {
    return std::isfinite(grams) && grams >= 0.0;
}

// Mints a new id on each call, so callers use it only for an entry that has no shared part.
SharedBatch new_shared_part(const exchange::BatchPropellant& propellant) {
    return SharedBatch{exchange::new_batch_id(), propellant, 1, ""};
}

// The log as read under its lock, which is held until this is dropped: after the log is written back.
struct LockedLog {
    library::StoreLock lock;
    BatchLog log;
};

// The lock comes before the read: read first, and a change written by another holder in between
// would be overwritten by the later write.
tavix_core::Result<LockedLog> read_locked_log() {
    auto lock = lock_batch_log();
    if (!lock) return std::move(lock).error();
    auto read = read_batch_log();
    if (!read) return std::move(read).error();
    return LockedLog{std::move(*lock), std::move(*read)};
}

}  // namespace

json::Value to_json(const LoggedBatch& logged) {
    json::Value object = json::Value::object();
    object["id"] = logged.id;
    object["shared_id"] = logged.shared_id ? json::Value(*logged.shared_id) : json::Value();
    object["not_shared"] = logged.not_shared ? json::Value(*logged.not_shared) : json::Value();
    return object;
}

// Takes no lock, as nothing is written back.
tavix_core::Result<std::vector<BatchEntry>> list_batches() {
    auto log = read_batch_log();
    if (!log) return std::move(log).error();
    return std::move(log->items);
}

tavix_core::Result<LoggedBatch> log_batch(BatchEntry entry,
                                          const std::optional<exchange::BatchPropellant>& propellant) {
    auto locked = read_locked_log();
    if (!locked) return std::move(locked).error();
    BatchLog& log = locked->log;

    LoggedBatch answer;
    // A shared part that comes in with the entry is discarded; only the steps below may mark it as
    // shared.
    entry.shared.reset();
    if (propellant) {
        // A propellant the library doesn't hold doesn't stop the logging: the batch is logged
        // unshared and the reason goes back in not_shared.
        if (auto held = library_has(*propellant); !held) {
            answer.not_shared = std::move(held.error().message);
        } else {
            entry.shared = new_shared_part(*propellant);
        }
    }
    // Runs before the checks, so an unnamed row can't fail the command by its weights, and a list
    // of nothing but unnamed rows counts as empty.
    std::erase_if(entry.rows, [](const BatchRow& row) { return tavix_core::text::trim(row.name).empty(); });
    if (entry.rows.empty()) return tavix_core::fail("There are no weights to log.");
    for (const auto& row : entry.rows) {
        if (!usable_weight(row.planned_g) || !usable_weight(row.actual_g)) {
            return tavix_core::fail("Every weight must be a number, zero or above.");
        }
    }
    // A value the log keeps must be one a batch may carry, shared or not.
    for (const auto& [key, value] : entry.measured) {
        if (auto checked = exchange::check_measured(key, value); !checked) return std::move(checked).error();
    }

    // next_id holds the last id given out, so it is raised before use: at 4, the new entry gets 5
    // and 5 is stored.
    log.next_id += 1;
    entry.id = log.next_id;
    entry.recipe = std::string(tavix_core::text::trim(entry.recipe));
    log.items.insert(log.items.begin(), std::move(entry));
    // The entry has been moved into the log, so from here on work goes through this reference and
    // not through the parameter.
    BatchEntry& logged = log.items.front();
    // Publishing waits until the id and the trimmed recipe name are in place. If it fails, the
    // shared part is taken off again, so the log doesn't name a batch id that was not published,
    // and the batch is still logged.
    if (logged.shared) {
        if (auto published = exchange::publish_entry(logged); !published) {
            logged.shared.reset();
            answer.not_shared = std::move(published).error().message;
        } else {
            answer.shared_id = logged.shared->id;
        }
    }
    if (auto written = write_batch_log(log); !written) return std::move(written).error();
    answer.id = logged.id;
    return answer;
}

tavix_core::Result<SharedBatchId> share_batch(std::uint64_t id, const exchange::BatchPropellant& propellant) {
    auto locked = read_locked_log();
    if (!locked) return std::move(locked).error();
    BatchEntry* entry = find_entry(locked->log, id);
    if (entry == nullptr) return tavix_core::fail(std::string(NO_LONGER_IN_LOG), tavix_core::ErrorKind::NotFound);
    // Comes before the library check, so asking again gives the same id even if the library has
    // since lost the propellant.
    if (entry->shared) return SharedBatchId{entry->shared->id};
    // Sharing is the whole purpose here, so a refusal fails the command, unlike in log_batch.
    if (auto held = library_has(propellant); !held) return std::move(held).error();
    entry->shared = new_shared_part(propellant);
    if (auto published = exchange::publish_entry(*entry); !published) return std::move(published).error();
    if (auto written = write_batch_log(locked->log); !written) return std::move(written).error();
    return SharedBatchId{entry->shared->id};
}

tavix_core::Result<void> set_batch_measured(std::uint64_t id, const std::string& key,
                                            const std::optional<exchange::Measured>& value) {
    auto locked = read_locked_log();
    if (!locked) return std::move(locked).error();
    BatchEntry* entry = find_entry(locked->log, id);
    if (entry == nullptr) return tavix_core::fail(std::string(NO_LONGER_IN_LOG), tavix_core::ErrorKind::NotFound);
    if (value) {
        if (auto checked = exchange::check_measured(key, *value); !checked) return checked;
        entry->measured.insert_or_assign(key, *value);
    } else {
        // Removing a key that isn't there changes nothing and is no error.
        entry->measured.erase(key);
    }
    if (auto published = exchange::publish_entry(*entry); !published) return published;
    return write_batch_log(locked->log);
}

tavix_core::Result<void> delete_batch(std::uint64_t id) {
    auto locked = read_locked_log();
    if (!locked) return std::move(locked).error();
    BatchLog& log = locked->log;
    // An id that isn't in the log skips this block and the command still succeeds, where
    // share_batch answers NotFound. For a shared entry the document goes first: if it can't be
    // removed, the entry stays and the delete can be tried again.
    if (const BatchEntry* entry = find_entry(log, id); entry != nullptr && entry->shared) {
        const auto folder = shared_folder("Velmora", "Batches");
        if (!folder) return folder.error();
        // The id comes back from a file the user can edit: only a batch id ever names a file.
        if (!exchange::is_batch_id(entry->shared->id)) {
            return tavix_core::fail(fmt::format("{} is not a batch id.", entry->shared->id));
        }
        const auto document = library::child_path(*folder, entry->shared->id + ".json");
        if (!document) return document.error();
        // A document already gone counts as removed, so a repeated delete can finish.
        if (::unlink(document->c_str()) != 0 && errno != ENOENT) {
            // Copied at once, because the formatting calls below may change errno.
            const int error = errno;
            return tavix_core::system_error(error, fmt::format("Could not remove the shared batch file: {}",
                                                               std::system_category().message(error)));
        }
    }
    std::erase_if(log.items, [id](const BatchEntry& entry) { return entry.id == id; });
    return write_batch_log(log);
}

}  // namespace ombrel_lib
