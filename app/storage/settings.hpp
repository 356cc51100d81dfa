#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/platform/dispatcher.hpp"
#include "tavix_core/json.hpp"
#include "tavix_core/result.hpp"

// The user's choices kept between runs: the page's settings (settings.json) and what the user pays for each
// ingredient (ingredient_prices.json), both in the application data folder.
namespace ombrel_lib {

inline constexpr std::string_view SETTINGS_FILE_NAME = "settings.json";
inline constexpr std::string_view PRICES_FILE_NAME = "ingredient_prices.json";

// The files' paths, or the error saying the application data folder cannot be found.
tavix_core::Result<std::filesystem::path> settings_path();
tavix_core::Result<std::filesystem::path> prices_path();

// What the user pays for ingredients; also the argument and answer of the price commands.
struct PriceFile {
    std::string unit = "kg";     // the unit the page shows prices per: "kg" or "lb"
    std::string currency = "$";  // shown with prices; at most 4 characters, may be empty
    // Price per kilogram by the ingredient's library name, in ascending byte order of the names.
    std::map<std::string, double> per_kg;

    // Only usable entries: a name with something besides white space (kept as it stands) and a finite price
    // above 0; a unit other than exactly "kg" or "lb" becomes "kg"; the currency trimmed, then its first 4
    // characters (an all-blank currency stays empty).
    PriceFile cleaned() const;
};

// A PriceFile from an object by key or from an array of its three fields by position. All three are
// required; each per_kg price must be a number (a name given twice keeps its later price).
Result<PriceFile> read_price_file(const json::Value& value);
// {"unit", "currency", "per_kg"}.
json::Value price_file_json(const PriceFile& prices);

// The stored settings object; {} when there is none that reads as an object.
json::Value get_settings();
// Stores an object (its keys in ascending byte order) in place of the old settings: "Settings must be an
// object." for any other value, else the text of a failed save. A file there that cannot be read, or does
// not read as settings, is kept aside (settings.json.damaged) rather than replaced.
tavix_core::Result<void> set_settings(const json::Value& settings);

// The stored prices, cleaned; the cleaned default when there are none that read as a PriceFile.
PriceFile get_prices();
// Stores the cleaned prices in place of the old ones; the text of a failed save. A file there that cannot
// be read, or does not read as prices, is kept aside (ingredient_prices.json.damaged) rather than replaced.
tavix_core::Result<void> set_prices(const PriceFile& prices);

}  // namespace ombrel_lib
