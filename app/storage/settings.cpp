#include "app/storage/settings.hpp"

#include <cerrno>
#include <cmath>

#include "app/platform/folders.hpp"
#include "app/platform/library.hpp"
#include "app/platform/store_lock.hpp"
#include "tavix_core/record.hpp"
#include "tavix_core/record_fields.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib {
namespace {

// The first `count` characters (Unicode scalar values) of UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Every character starts with a byte that is not a continuation byte 10xxxxxx.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && characters++ == count) return text.substr(0, at);
    }
    return text;
}

Result<std::map<std::string, double>> read_prices(const json::Value& value) {
    if (!value.is_object()) return Error{invalid_type(value, "a map")};
    std::map<std::string, double> prices;
    for (const auto& [name, price] : value.items()) {
        if (!price.is_number()) return Error{invalid_type(price, "f64")};
        prices[name] = price.get<double>();
    }
    return prices;
}

const auto prices_field = json::field_kind(read_prices, [](const std::map<std::string, double>& prices) {
    json::Value per_kg = json::Value::object();
    auto& members = per_kg.get_ref<json::Value::object_t&>();
    members.reserve(prices.size());
    for (const auto& [name, price] : prices) members.emplace(name, json::number(price));
    return per_kg;
});

// What a store's file holds: its parsed text; nothing when there is no file; why it does not serve
// when it is there but cannot be read or parsed.
using Stored = tavix_core::Result<std::optional<json::Document>>;

Stored read_stored(const std::filesystem::path& file) {
    auto bytes = library::read_file(file);
    if (!bytes) {
        if (bytes.error().kind == tavix_core::ErrorKind::NotFound) return std::optional<json::Document>();
        return tavix_core::fail(bytes.error().message);
    }
    auto document = json::parse_document(*bytes);
    if (!document) return std::move(document).error();
    return std::optional(std::move(*document));
}

// The settings object a file holds, or why it holds none.
tavix_core::Result<json::Value> settings_in(const Stored& stored) {
    if (!stored) return stored.error();
    const auto& document = *stored;
    if (!document) return json::Value::object();
    if (!document->value.is_object()) return tavix_core::fail("not an object but a " + json::describe(document->value));
    return json::sorted_keys(document->value);
}

// The prices a file holds, or why it holds none.
tavix_core::Result<PriceFile> prices_in(const Stored& stored) {
    if (!stored) return stored.error();
    const auto& document = *stored;
    if (!document) return PriceFile{};
    // A key given twice is refused at the top, while a name given twice among the prices keeps its later one.
    if (const auto key = document->repeated_key("")) return tavix_core::fail(json::duplicate_field(*key));
    auto read = read_price_file(document->value);
    if (!read) return tavix_core::fail(std::move(read.error().message));
    return std::move(*read);
}

// Writes pretty JSON over the file, creating its folder; "{what}: {the system's text}" when the write fails,
// the system's text alone when the folder cannot be made. A file there that reads as no store (`read`
// says why) is kept aside first: the user's file is never replaced by a guess.
template <typename Read>
tavix_core::Result<void> store(const tavix_core::Result<std::filesystem::path>& path, const json::Value& value,
                               std::string_view what, Read read) {
    if (!path) return path.error();
    const auto& file = *path;
    if (auto made = library::create_folder_for(file); !made) return made;
    const auto lock = library::lock_store(file);
    if (!lock) return tavix_core::fail(std::string(what) + lock.error().message, lock.error().kind);
    if (const auto stored = read(read_stored(file)); !stored) library::keep_aside(file, stored.error().message);
    if (auto written = library::replace_file(file, json::dump_pretty(value)); !written) {
        return tavix_core::fail(std::string(what) + written.error().cause);
    }
    return tavix_core::ok();
}

}  // namespace

tavix_core::Result<std::filesystem::path> settings_path() {
    return folders::app_data_file(SETTINGS_FILE_NAME);
}

tavix_core::Result<std::filesystem::path> prices_path() {
    return folders::app_data_file(PRICES_FILE_NAME);
}

PriceFile PriceFile::cleaned() const {
    PriceFile clean;
    for (const auto& [name, price] : per_kg) {
        if (!tavix_core::text::trim(name).empty() && std::isfinite(price) && price > 0.0) clean.per_kg[name] = price;
    }
    clean.unit = unit == "kg" || unit == "lb" ? unit : "kg";
    clean.currency = std::string(first_characters(tavix_core::text::trim(currency), 4));
    return clean;
}

void fields(auto& each, json::Of<PriceFile> auto& prices) {
    each.record("PriceFile");
    each.required("unit", prices.unit, json::text_field);
    each.required("currency", prices.currency, json::text_field);
    each.required("per_kg", prices.per_kg, prices_field);
}

Result<PriceFile> read_price_file(const json::Value& value) {
    return json::read_record<PriceFile>(value);
}

json::Value price_file_json(const PriceFile& prices) {
    return json::to_value(prices);
}

json::Value get_settings() {
    const auto path = settings_path();
    if (!path) return json::Value::object();
    auto settings = settings_in(read_stored(*path));
    if (settings) return std::move(*settings);
    return json::Value::object();
}

tavix_core::Result<void> set_settings(const json::Value& settings) {
    if (!settings.is_object()) return tavix_core::fail("Settings must be an object.");
    return store(settings_path(), json::sorted_keys(settings), "Could not save settings: ", settings_in);
}

PriceFile get_prices() {
    const auto path = prices_path();
    if (!path) return PriceFile{}.cleaned();
    const auto prices = prices_in(read_stored(*path));
    if (prices) return prices->cleaned();
    return PriceFile{}.cleaned();
}

tavix_core::Result<void> set_prices(const PriceFile& prices) {
    return store(prices_path(), price_file_json(prices.cleaned()), "Could not save ingredient prices: ", prices_in);
}

}  // namespace ombrel_lib
