#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tavix_core/json.hpp"

// Reading the compiled-in JSON files field by field, with the rules they share: a record is an
// object whose keys appear once; keys a reader does not ask for are passed over; a missing required
// key or a value of the wrong kind is a ReadError saying where it is. A ReadError never leaves this
// library: each file's reader catches it and answers its own way.
namespace tavix_data::json_record {

using tavix_core::json::Document;
using tavix_core::json::Value;

class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The parsed text; its syntax error is a ReadError.
Document parse(std::string_view text);

class Record {
public:
    // `pointer` locates `value` in `document` (a JSON pointer, "" for the top).
    Record(const Document& document, const Value& value, std::string pointer);

    const std::string& pointer() const { return pointer_; }
    // The pointer of a member, for reading a nested record or list.
    std::string pointer_to(std::string_view key) const;

    const Value& required(std::string_view key) const;
    // Absent when the key is missing; a null stays a null.
    const Value* find(std::string_view key) const;

    std::string text(std::string_view key) const;
    std::string text_or_empty(std::string_view key) const;
    std::optional<std::string> text_or_null(std::string_view key) const;
    double number(std::string_view key) const;
    std::optional<double> number_or_null(std::string_view key) const;

    [[noreturn]] void fail(std::string_view key, std::string_view problem) const;

private:
    const Value& value_;
    std::string pointer_;
};

// The value as a double; numbers only, never a boolean or a numeric text.
std::optional<double> as_number(const Value& value);

}  // namespace tavix_data::json_record
