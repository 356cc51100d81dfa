/*
 * Turns a shared log entry into the batch document other programs read and keeps its revision in
 * step with its content. publish_entry checks the link and measured values, builds the document,
 * and compares its fingerprint with the one stored in the entry to settle the revision. It then
 * writes the file and lastly updates the entry. That update is in memory only, so the caller still
 * has to save the log that holds the entry.
 */
#include "app/batches/shared_batch.hpp"

#include <system_error>

#include <fmt/format.h>

#include "app/batches/batch_id.hpp"
#include "app/platform/config.hpp"
#include "app/platform/library.hpp"
#include "app/platform/links.hpp"
#include "tavix_core/record_fields.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib::exchange {
namespace {

namespace json = tavix_core::json;

// The standard 64-bit FNV parameters. Fingerprints are stored in the log, so another value here
// would make unchanged batches look changed and raise their revisions at the next publish.
constexpr std::uint64_t FNV_OFFSET_BASIS = 0xcbf29ce484222325ULL;
constexpr std::uint64_t FNV_PRIME = 0x100000001b3ULL;

// "vmp_" and up to 96 more ASCII letters, digits, "-" or "_".
bool names_a_published_propellant(const BatchPropellant& propellant) {
    const std::string& id = propellant.id;
    // Revision 0 names no library revision, so it is refused even with a well-formed id. The usual
    // id of "vmp_" and 24 hex digits has 28 characters, well within the limit of 100.
    if (id.size() < 4 || id.size() > 100 || !id.starts_with("vmp_") || propellant.revision == 0) return false;
    for (const char c : id) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

// The first refusal of a shared part and its measured values, before anything is written.
tavix_core::Result<void> check_shared(const SharedBatch& shared, const MeasuredValues& measured) {
    // The id becomes the file name in publish_entry, so this test has to come before the path is
    // built.
    if (!is_batch_id(shared.id)) return tavix_core::fail(fmt::format("{} is not a batch id.", shared.id));
    if (!names_a_published_propellant(shared.propellant)) {
        return tavix_core::fail("A batch must name a published propellant and its revision.");
    }
    for (const auto& [key, value] : measured) {
        if (auto checked = check_measured(key, value); !checked) return checked;
    }
    return tavix_core::ok();
}

}  // namespace

BatchDocument batch_document(const BatchEntry& entry, std::uint32_t revision, std::string generator,
                             std::string written_utc) {
    BatchDocument document;
    // An entry without a link still yields a document, with an empty id and a default propellant;
    // publish_entry returns before this point for such an entry.
    document.id = entry.shared ? entry.shared->id : std::string();
    document.revision = revision;
    document.generator = std::move(generator);
    document.label = std::string(tavix_core::text::trim(entry.batch));
    document.made_on = std::string(tavix_core::text::trim(entry.date));
    if (entry.shared) document.propellant = entry.shared->propellant;
    for (const auto& row : entry.rows) {
        document.ingredients.push_back({row.name, row.planned_g, row.actual_g});
        // Sums what was weighed, not what was planned: actual weights of 700.5 and 150.25 give
        // 850.75. No rows give 0.
        document.total_g += row.actual_g;
    }
    document.measured = entry.measured;
    document.notes = std::string(tavix_core::text::trim(entry.notes));
    document.written_utc = std::move(written_utc);
    return document;
}

void fields(auto& each, json::Of<BatchIngredient> auto& ingredient) {
    each.record("BatchIngredient");
    each.required("name", ingredient.name, json::text_field);
    each.required("planned_g", ingredient.planned_g, json::f64_field);
    each.required("actual_g", ingredient.actual_g, json::f64_field);
}

// Key order and key set feed the fingerprint through the compact JSON. Adding, renaming or moving
// a key changes the fingerprint of every document, and so raises the revision of each published
// batch when it is next written.
void fields(auto& each, json::Of<BatchDocument> auto& document) {
    each.record("BatchDocument");
    each.required("format", document.format, json::text_field);
    each.required("version", document.version, json::u32_field);
    each.required("id", document.id, json::text_field);
    each.required("revision", document.revision, json::u32_field);
    each.required("generator", document.generator, json::text_field);
    each.required("label", document.label, json::text_field);
    each.required("made_on", document.made_on, json::text_field);
    each.required("propellant", document.propellant, json::record_field<BatchPropellant>);
    each.required("ingredients", document.ingredients, json::sequence(json::record_field<BatchIngredient>));
    each.required("total_g", document.total_g, json::f64_field);
    each.required("measured", document.measured, measured_values_field);
    each.required("notes", document.notes, json::text_field);
    each.required("written_utc", document.written_utc, json::text_field);
}

json::Value to_json(const BatchDocument& document) {
    return json::to_value(document);
}

std::uint64_t fnv1a_64(std::string_view bytes) {
    std::uint64_t hash = FNV_OFFSET_BASIS;
    for (const char byte : bytes) {
        // The cast keeps bytes from 0x80 up in the range 128 to 255. Where char is signed they
        // would otherwise widen to negative numbers and flip the upper bits of the hash. The
        // multiplication wraps modulo 2^64, as FNV expects.
        hash ^= static_cast<unsigned char>(byte);
        hash *= FNV_PRIME;
    }
    return hash;
}

std::string fingerprint(const BatchDocument& document) {
    BatchDocument content = document;
    // Clearing the revision lets publish_entry take the fingerprint before it knows the final
    // revision. Clearing the time and generator keeps a mere rewrite from counting as a change.
    content.revision = 0;
    content.generator.clear();
    content.written_utc.clear();
    return fmt::format("{:016x}", fnv1a_64(json::dump(to_json(content))));
}

tavix_core::Result<void> publish_entry(BatchEntry& entry) {
    if (!entry.shared) return tavix_core::ok();
    const auto now = std::chrono::system_clock::now();
    // A missing folder is passed on as an error value, so a refusal of the entry's own content is
    // reported ahead of it.
    return publish_entry(entry, shared_folder("Velmora", "Batches"), app_config().version, now);
}

tavix_core::Result<void> publish_entry(BatchEntry& entry,
                                       const tavix_core::Result<std::filesystem::path>& batches_folder,
                                       std::string_view version, std::chrono::system_clock::time_point now) {
    if (!entry.shared) return tavix_core::ok();
    SharedBatch& shared = *entry.shared;
    // A first publish has revision 0 and no fingerprint, so it is written as 1. Publishing again
    // unchanged keeps 1 and only refreshes the file; after an edit the fingerprints differ and the
    // document becomes 2.
    const std::uint32_t base = shared.revision == 0 ? 1 : shared.revision;
    if (auto checked = check_shared(shared, entry.measured); !checked) return checked;

    BatchDocument document = batch_document(entry, base, fmt::format("Ombrel {}", version), utc_iso(now));
    const std::string content = fingerprint(document);
    if (!shared.content.empty() && shared.content != content) document.revision = base + 1;

    if (!batches_folder) return batches_folder.error();
    const auto& folder = *batches_folder;
    std::error_code failure;
    // A folder that already exists is not an error, and the error_code overload reports failures
    // without throwing.
    std::filesystem::create_directories(folder, failure);
    if (failure) {
        return tavix_core::system_error(
            failure.value(), fmt::format("Could not create {}: {}", library::display_text(folder), failure.message()));
    }
    // The id passed is_batch_id above.
    const auto file = library::child_path(folder, shared.id + ".json");
    if (!file) return file.error();
    if (auto written = library::write_atomic(*file, json::dump_pretty(to_json(document))); !written) return written;
    // Set only after the write succeeded. If writing revision 3 fails, the entry still says 2 with
    // the old fingerprint, and the next attempt arrives at 3 again.
    shared.revision = document.revision;
    shared.content = content;
    return tavix_core::ok();
}

}  // namespace ombrel_lib::exchange
