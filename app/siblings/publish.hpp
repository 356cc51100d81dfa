#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform/library.hpp"
#include "app/siblings/brakel.hpp"

// Publishing a propellant document into the shared propellant library (Documents/Velmora/Propellants),
// which Brakel lists: the revision is settled against the copies already there, the program's own copies
// under an old file name give way, and a different propellant holding the file name is replaced only when
// the user agrees.
namespace ombrel_lib::library {

// A different propellant that holds the file name.
struct NameHolder {
    std::string id;
    std::uint32_t revision = 0;
    std::string generator;
};

// The answer of an add.
struct Published {
    std::optional<NameHolder> name_taken_by;  // set only when nothing was written
    std::string path;                         // the library file, written or not
    std::uint32_t revision = 0;               // 0 when nothing was written
    std::vector<std::string> replaced;        // the own older copies removed, as the folder listed them
};

// What an add settles before it touches a file.
struct Plan {
    std::uint32_t revision = 0;
    // The name to write: the file name, or the listed name of an entry that matches it but for letter case.
    std::string file_name;
    std::vector<const Entry*> replace;  // the own copies under another name, in listing order
    std::optional<NameHolder> holder;
};

// "  AP/HTPB 80:20 " -> "AP_HTPB 80_20.vmprop": the name trimmed, characters other systems refuse in
// file names as "_", trailing spaces and full stops dropped, "Propellant" when nothing is left.
std::string propellant_file_name(std::string_view name);

// Settles an add of `propellant` (the document's propellant object, id `id`, asking for `requested`) under
// `file_name` among `entries`; the user's text when the revision would pass the highest one.
tavix_core::Result<Plan> plan(const std::vector<Entry>& entries, std::string_view id, std::string_view file_name,
                              std::uint32_t requested, const nlohmann::json& propellant);

// Checks the record, builds its document with `generator` and publishes it into `folder` (created when
// missing). The user's text on failure; a name held by another propellant is an answer, not a failure.
tavix_core::Result<Published> add_to_library(const std::filesystem::path& folder, const brakel::Propellant& record,
                                             std::string_view generator, bool replace_other);

tavix_core::json::Value to_json(const Published& published);

}  // namespace ombrel_lib::library
