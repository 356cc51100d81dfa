/*
 * Places a propellant record in a library folder as a document file and reports the outcome as
 * JSON. add_to_library builds and parses the document, reads the folder's entries and has plan
 * settle the revision, the file name, the older copies and the name's holder; library files are
 * written and removed only after that. The plan points into the entry list, so the list must
 * outlive it and stay unchanged. When another propellant holds the name and replacing it was not
 * agreed, the add ends before the write.
 */
#include "app/siblings/publish.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include "tavix_core/text.hpp"

namespace ombrel_lib::library {
namespace {

namespace json = tavix_core::json;
namespace text = tavix_core::text;

constexpr std::string_view EXTENSION = ".vmprop";
constexpr std::string_view OWN_GENERATOR = "Ombrel";

// The comparison is on unsigned bytes: where char is signed, the bytes of a non-ASCII letter would
// be negative, count as below 0x20 and turn into underscores.
bool refused_in_file_names(char c) {
    constexpr std::string_view REFUSED = "\\/:*?\"<>|";
    const auto byte = static_cast<unsigned char>(c);
    return REFUSED.find(c) != std::string_view::npos || byte < 0x20 || byte == 0x7F;
}

// U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
bool c1_control(std::string_view rest) {
    return rest.size() >= 2 && static_cast<unsigned char>(rest[0]) == 0xC2 &&
           static_cast<unsigned char>(rest[1]) >= 0x80 && static_cast<unsigned char>(rest[1]) <= 0x9F;
}

// Takes the raw bytes from the path rather than Entry::file_name, which is display text with
// invalid UTF-8 replaced and so may not match the name on disk.
std::string listed_name(const Entry& entry) {
    return entry.path.filename().string();
}

bool same_file_name(const Entry& entry, std::string_view file_name) {
    return text::equal_ignoring_ascii_case(listed_name(entry), file_name);
}

}  // namespace

std::string propellant_file_name(std::string_view name) {
    const std::string_view trimmed = text::trim(name);
    std::string stem;
    for (std::size_t at = 0; at < trimmed.size(); ++at) {
        if (c1_control(trimmed.substr(at))) {
            stem += '_';
            // A C1 control is two bytes long and gets one underscore, so its second byte is
            // skipped here: the bytes 41 C2 85 42 become "A_B".
            ++at;
        } else {
            stem += refused_in_file_names(trimmed[at]) ? '_' : trimmed[at];
        }
    }
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
    if (stem.empty()) stem = "Propellant";
    return stem + std::string(EXTENSION);
}

tavix_core::Result<Plan> plan(const std::vector<Entry>& entries, std::string_view id, std::string_view file_name,
                              std::uint32_t requested, const nlohmann::json& propellant) {
    Plan plan;
    // Folders on Linux tell letter cases apart; a file that matches the name but for them is the one to
    // write, so no second copy appears beside it.
    const auto matching = std::find_if(entries.begin(), entries.end(),
                                       [&](const Entry& entry) { return same_file_name(entry, file_name); });
    plan.file_name = matching != entries.end() ? listed_name(*matching) : std::string(file_name);

    const Entry* latest = nullptr;
    for (const auto& entry : entries) {
        if (entry.id != id) continue;
        // Among copies with the same revision the one listed last wins, and its content is what
        // the new document is compared with.
        if (latest == nullptr || entry.revision >= latest->revision) latest = &entry;
        // The file about to be written must not be in this list, as the listed copies are deleted
        // after the write. Copies another generator made stay where they are.
        if (listed_name(entry) != plan.file_name && entry.generator.starts_with(OWN_GENERATOR)) {
            plan.replace.push_back(&entry);
        }
    }
    if (latest == nullptr) {
        // A first copy takes the revision asked for, but 0 becomes 1.
        plan.revision = std::max<std::uint32_t>(requested, 1);
    } else if (equal_values(content(latest->propellant), content(propellant))) {
        // Unchanged content keeps its number, even when the document asks for a higher one.
        plan.revision = latest->revision;
    } else if (latest->revision == std::numeric_limits<std::uint32_t>::max()) {
        return tavix_core::fail("This propellant has reached the highest revision the library can hold.");
    } else {
        // With the latest at 4, a request for 2 gives 5 and a request for 9 gives 9. The branch
        // above has ruled out the largest value, so adding 1 cannot wrap to 0.
        plan.revision = std::max<std::uint32_t>(requested, latest->revision + 1);
    }

    for (const auto& entry : entries) {
        if (same_file_name(entry, file_name) && entry.id && *entry.id != id) {
            plan.holder = NameHolder{*entry.id, entry.revision, entry.generator};
            break;
        }
    }
    return plan;
}

tavix_core::Result<Published> add_to_library(const std::filesystem::path& folder, const brakel::Propellant& record,
                                             std::string_view generator, bool replace_other) {
    using tavix_core::fail;
    auto built = brakel::Propellant::document(record, generator);
    if (!built) return std::move(built).error();
    const std::string file_name = propellant_file_name(record.name);
    if (auto made = create_folder_for(folder / file_name); !made) {
        return fail("Could not create the library folder: " + made.error().message);
    }

    // Read back, the document's objects list their keys in byte order.
    auto parsed = json::parse_document(*built);
    if (!parsed) return fail("Not a propellant document: " + parsed.error().message);
    nlohmann::json tree(std::move(parsed->value));
    auto& propellant = tree["propellant"];
    // Indexing a missing key adds a null member, which the object test here refuses.
    if (!propellant.is_object() || !propellant.contains("id") || !propellant["id"].is_string()) {
        return fail("A propellant must carry an id before it is published.");
    }
    const std::string id = propellant["id"].get<std::string>();
    // Stays 1 when the revision is missing, negative, fractional or too large. The range is tested
    // on 64 bits before the cast, so 4294967296 does not wrap to 0.
    std::uint32_t requested = 1;
    if (const auto revision = propellant.find("revision");
        revision != propellant.end() && revision->is_number_unsigned() &&
        revision->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
        requested = static_cast<std::uint32_t>(revision->get<std::uint64_t>());
    }

    const auto entries = read_entries(folder);
    auto settled = plan(entries, id, file_name, requested, propellant);
    if (!settled) return std::move(settled).error();
    const auto& chosen = *settled;

    const std::filesystem::path target = folder / chosen.file_name;
    // The folder must come without a trailing separator: the parent of "lib/x.vmprop" is "lib",
    // which does not compare equal to "lib/".
    if (target.parent_path() != folder) return fail("The library file name is not usable.");
    Published published;
    published.path = display_text(target);
    if (chosen.holder && !replace_other) {
        published.name_taken_by = chosen.holder;
        return published;
    }

    // The reference points into the tree, so this sets the revision in the document that is dumped
    // next.
    propellant["revision"] = chosen.revision;
    if (auto written = write_atomic(target, json::dump_pretty(json::Value(tree))); !written) return written.error();
    published.revision = chosen.revision;
    for (const Entry* copy : chosen.replace) {
        std::error_code error;
        // A copy that is already gone or cannot be removed is left out of the answer and does not
        // fail the add.
        if (std::filesystem::remove(copy->path, error)) published.replaced.push_back(copy->file_name);
    }
    return published;
}

json::Value to_json(const Published& published) {
    json::Value object = json::Value::object();
    if (published.name_taken_by) {
        json::Value holder = json::Value::object();
        holder["id"] = published.name_taken_by->id;
        holder["revision"] = published.name_taken_by->revision;
        holder["generator"] = published.name_taken_by->generator;
        object["name_taken_by"] = std::move(holder);
    } else {
        // The key is present in both cases, so a reader can test it for null.
        object["name_taken_by"] = nullptr;
    }
    object["path"] = published.path;
    object["revision"] = published.revision;
    json::Value replaced = json::Value::array();
    for (const auto& name : published.replaced) replaced.push_back(name);
    object["replaced"] = std::move(replaced);
    return object;
}

}  // namespace ombrel_lib::library
