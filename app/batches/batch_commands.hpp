#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/batches/batch_log.hpp"
#include "app/batches/batch_propellant.hpp"
#include "app/batches/measured.hpp"
#include "tavix_core/json.hpp"
#include "tavix_core/result.hpp"

// The batch commands: each reads the whole batch log, changes it in memory and writes it back whole. A
// failure leaves the log file as it was.
namespace ombrel_lib {

// What log_batch answers.
struct LoggedBatch {
    std::uint64_t id = 0;                   // the new entry's id in the log
    std::optional<std::string> shared_id;   // the batch id it was published under
    std::optional<std::string> not_shared;  // why a batch of a named propellant was not shared

    bool operator==(const LoggedBatch&) const = default;
};

// The three keys always; an absent value is null.
tavix_core::json::Value to_json(const LoggedBatch& logged);

// The batch id a batch is shared under.
struct SharedBatchId {
    std::string id;
};

// The entries, newest first.
tavix_core::Result<std::vector<BatchEntry>> list_batches();

// Logs a mixed batch as a new entry at the front of the log, and publishes it when the shared library
// holds `propellant` at its revision. Rows without a name are dropped; every weight must be a number,
// zero or above; every measured value must pass check_measured.
tavix_core::Result<LoggedBatch> log_batch(BatchEntry entry, const std::optional<exchange::BatchPropellant>& propellant);

// Shares a batch logged unshared; an entry shared already answers its batch id and nothing changes.
tavix_core::Result<SharedBatchId> share_batch(std::uint64_t id, const exchange::BatchPropellant& propellant);

// Sets (or, with no value, removes) a measured value of a batch and republishes a shared one.
tavix_core::Result<void> set_batch_measured(std::uint64_t id, const std::string& key,
                                            const std::optional<exchange::Measured>& value);

// Removes a batch from the log, and first its shared batch document when it has one.
tavix_core::Result<void> delete_batch(std::uint64_t id);

}  // namespace ombrel_lib
