#include "app/storage/settings.hpp"

#include <cerrno>
#include <cmath>

#include "app/platform/folders.hpp"
#include "app/platform/library.hpp"
#include "app/platform/store_lock.hpp"
#include "tavix_core/record.hpp"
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

// What a store's file holds: its parsed text; nothing when there is no file; why it does not serve
// when it is there but cannot be read or parsed.
struct NoFile {};
using Stored = std::variant<NoFile, json::Document, std::string>;

Stored read_stored(const std::filesystem::path& file) {
    auto bytes = library::read_file(file);
    if (const auto* failure = std::get_if<library::ReadFailure>(&bytes)) {
        if (failure->code == ENOENT) return NoFile{};
        return failure->text;
    }
    try {
        return json::parse_document(std::get<std::string>(bytes));
    } catch (const json::ReadError& error) {
        return std::string(error.what());
    }
}

// The settings object a file holds, or why it holds none.
std::variant<json::Value, std::string> settings_in(const Stored& stored) {
    if (const auto* problem = std::get_if<std::string>(&stored)) return *problem;
    const auto* document = std::get_if<json::Document>(&stored);
    if (document == nullptr) return json::Value::object();
    if (!document->value.is_object()) return "not an object but a " + json::describe(document->value);
    return json::sorted_keys(document->value);
}

// The prices a file holds, or why it holds none.
std::variant<PriceFile, std::string> prices_in(const Stored& stored) {
    if (const auto* problem = std::get_if<std::string>(&stored)) return *problem;
    const auto* document = std::get_if<json::Document>(&stored);
    if (document == nullptr) return PriceFile{};
    // A key given twice is refused at the top, while a name given twice among the prices keeps its later one.
    if (const auto key = document->repeated_key("")) return json::duplicate_field(*key);
    auto read = read_price_file(document->value);
    if (auto* error = std::get_if<ArgumentError>(&read)) return std::move(error->reason);
    return std::move(std::get<PriceFile>(read));
}

// Writes pretty JSON over the file, creating its folder; "{what}: {the system's text}" when the write fails,
// the system's text alone when the folder cannot be made. A file there that reads as no store (`problem`
// says why) is kept aside first: the user's file is never replaced by a guess.
template <typename Problem>
std::optional<std::string> store(const std::variant<std::filesystem::path, std::string>& path, const json::Value& value,
                                 std::string_view what, Problem problem) {
    if (const auto* error = std::get_if<std::string>(&path)) return *error;
    const auto& file = std::get<std::filesystem::path>(path);
    if (auto error = library::create_folder_for(file)) return error;
    const auto lock = library::lock_store(file);
    if (const auto* error = std::get_if<std::string>(&lock)) return std::string(what) + *error;
    if (const auto why = problem(read_stored(file))) library::keep_aside(file, *why);
    if (auto failure = library::replace_file(file, json::dump_pretty(value))) return std::string(what) + failure->cause;
    return std::nullopt;
}

// Why the stored value does not serve, if it does not.
template <typename T>
std::optional<std::string> problem_of(const std::variant<T, std::string>& read) {
    if (const auto* why = std::get_if<std::string>(&read)) return *why;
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
    auto& members = per_kg.get_ref<json::Value::object_t&>();
    members.reserve(prices.per_kg.size());
    for (const auto& [name, price] : prices.per_kg) members.emplace(name, json::number(price));
    return json::Value{{"unit", prices.unit}, {"currency", prices.currency}, {"per_kg", std::move(per_kg)}};
}

json::Value get_settings() {
    const auto path = settings_path();
    const auto* file = std::get_if<std::filesystem::path>(&path);
    if (file == nullptr) return json::Value::object();
    auto settings = settings_in(read_stored(*file));
    if (auto* value = std::get_if<json::Value>(&settings)) return std::move(*value);
    return json::Value::object();
}

std::optional<std::string> set_settings(const json::Value& settings) {
    if (!settings.is_object()) return std::string("Settings must be an object.");
    return store(settings_path(), json::sorted_keys(settings),
                 "Could not save settings: ", [](const Stored& stored) { return problem_of(settings_in(stored)); });
}

PriceFile get_prices() {
    const auto path = prices_path();
    const auto* file = std::get_if<std::filesystem::path>(&path);
    if (file == nullptr) return PriceFile{}.cleaned();
    auto prices = prices_in(read_stored(*file));
    if (auto* read = std::get_if<PriceFile>(&prices)) return read->cleaned();
    return PriceFile{}.cleaned();
}

std::optional<std::string> set_prices(const PriceFile& prices) {
    return store(prices_path(), price_file_json(prices.cleaned()), "Could not save ingredient prices: ",
                 [](const Stored& stored) { return problem_of(prices_in(stored)); });
}

}  // namespace ombrel_lib
