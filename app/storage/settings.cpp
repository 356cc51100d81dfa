#include "app/storage/settings.hpp"

#include <cmath>

#include "app/platform/folders.hpp"
#include "tavix_core/record.hpp"
#include "app/storage/library.hpp"
#include "app/storage/store_lock.hpp"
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

Read<std::map<std::string, double>> read_prices(const json::Value& value) {
    if (!value.is_object()) return ArgumentError{invalid_type(value, "a map")};
    std::map<std::string, double> prices;
    for (const auto& [name, price] : value.items()) {
        if (!price.is_number()) return ArgumentError{invalid_type(price, "f64")};
        prices[name] = price.get<double>();
    }
    return prices;
}

// A document of the program's own: the parsed text, or nothing when it cannot be read or parsed.
std::optional<json::Document> read_document(const std::variant<std::filesystem::path, std::string>& path) {
    const auto* file = std::get_if<std::filesystem::path>(&path);
    if (file == nullptr) return std::nullopt;
    auto bytes = library::read_file(*file);
    const auto* text = std::get_if<std::string>(&bytes);
    if (text == nullptr) return std::nullopt;
    try {
        return json::parse_document(*text);
    } catch (const json::ReadError&) {
        return std::nullopt;
    }
}

// Writes pretty JSON over the file, creating its folder; "{what}: {the system's text}" when the write fails,
// the system's text alone when the folder cannot be made.
std::optional<std::string> store(const std::variant<std::filesystem::path, std::string>& path, const json::Value& value,
                                 std::string_view what) {
    if (const auto* error = std::get_if<std::string>(&path)) return *error;
    const auto& file = std::get<std::filesystem::path>(path);
    if (auto error = library::create_folder_for(file)) return error;
    const auto lock = library::lock_store(file);
    if (const auto* error = std::get_if<std::string>(&lock)) return std::string(what) + *error;
    if (auto failure = library::replace_file(file, json::dump_pretty(value))) return std::string(what) + failure->cause;
    return std::nullopt;
}

}  // namespace

std::variant<std::filesystem::path, std::string> settings_path() {
    return folders::app_data_file(SETTINGS_FILE_NAME);
}

std::variant<std::filesystem::path, std::string> prices_path() {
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

Read<PriceFile> read_price_file(const json::Value& value) {
    PriceFile prices;
    RecordFields fields(value, "PriceFile", 3);
    fields.required("unit", read_text, prices.unit);
    fields.required("currency", read_text, prices.currency);
    fields.required("per_kg", read_prices, prices.per_kg);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return prices;
}

json::Value price_file_json(const PriceFile& prices) {
    json::Value per_kg = json::Value::object();
    for (const auto& [name, price] : prices.per_kg) per_kg[name] = json::number(price);
    return json::Value{{"unit", prices.unit}, {"currency", prices.currency}, {"per_kg", std::move(per_kg)}};
}

json::Value get_settings() {
    auto document = read_document(settings_path());
    if (!document || !document->value.is_object()) return json::Value::object();
    return json::sorted_keys(document->value);
}

std::optional<std::string> set_settings(const json::Value& settings) {
    if (!settings.is_object()) return std::string("Settings must be an object.");
    return store(settings_path(), json::sorted_keys(settings), "Could not save settings: ");
}

PriceFile get_prices() {
    const auto document = read_document(prices_path());
    // A key given twice is refused at the top, while a name given twice among the prices keeps its later one.
    if (!document || document->repeated_key("")) return PriceFile{}.cleaned();
    auto read = read_price_file(document->value);
    if (auto* prices = std::get_if<PriceFile>(&read)) return prices->cleaned();
    return PriceFile{}.cleaned();
}

std::optional<std::string> set_prices(const PriceFile& prices) {
    return store(prices_path(), price_file_json(prices.cleaned()), "Could not save ingredient prices: ");
}

}  // namespace ombrel_lib
