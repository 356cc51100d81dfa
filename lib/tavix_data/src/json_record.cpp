/*
 * Gives checked access to the members of a JSON object, with errors that name the key and its
 * place. The constructor verifies the object once; after that the getters go through find or
 * required, and a failed check ends in a thrown ReadError. The _or_null getters treat a missing
 * key and a null alike, but still reject a value of the wrong kind.
 */
#include "json_record.hpp"

namespace tavix_data::json_record {

Document parse(std::string_view text) {
    auto document = tavix_core::json::parse_document(text);
    if (!document) throw ReadError(document.error().message);
    return std::move(*document);
}

// Record keeps a reference to the value, so the document must outlive it. The pointer has to match
// the value's real place, because the repeated-key check looks it up by pointer.
Record::Record(const Document& document, const Value& value, std::string pointer)
    : value_(value), pointer_(std::move(pointer)) {
    const auto where = pointer_.empty() ? std::string("the top") : pointer_;
    if (!value_.is_object()) throw ReadError("expected an object at " + where);
    if (const auto key = document.repeated_key(pointer_)) {
        throw ReadError("key " + tavix_core::json::quote(*key) + " given twice at " + where);
    }
}

std::string Record::pointer_to(std::string_view key) const {
    return tavix_core::json::member_pointer(pointer_, key);
}

void Record::fail(std::string_view key, std::string_view problem) const {
    throw ReadError("key " + tavix_core::json::quote(key) + " at " + (pointer_.empty() ? "the top" : pointer_) + ": " +
                    std::string(problem));
}

const Value* Record::find(std::string_view key) const {
    const auto found = value_.find(std::string(key));
    // The result points into the document and is null only for a missing key.
    return found == value_.end() ? nullptr : &*found;
}

const Value& Record::required(std::string_view key) const {
    if (const auto* value = find(key)) return *value;
    // fail does not return, so no value is needed after it.
    fail(key, "missing");
}

std::string Record::text(std::string_view key) const {
    const auto& value = required(key);
    if (!value.is_string()) fail(key, "expected a string");
    return value.get<std::string>();
}

std::string Record::text_or_empty(std::string_view key) const {
    // Only a missing key gives the empty string; a null is present and fails in text.
    return find(key) ? text(key) : std::string();
}

std::optional<std::string> Record::text_or_null(std::string_view key) const {
    const auto* value = find(key);
    if (!value || value->is_null()) return std::nullopt;
    return text(key);
}

std::optional<double> as_number(const Value& value) {
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

double Record::number(std::string_view key) const {
    if (const auto number = as_number(required(key))) return *number;
    fail(key, "expected a number");
}

std::optional<double> Record::number_or_null(std::string_view key) const {
    const auto* value = find(key);
    if (!value || value->is_null()) return std::nullopt;
    return number(key);
}

}  // namespace tavix_data::json_record
