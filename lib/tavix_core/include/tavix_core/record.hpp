#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tavix_core/json.hpp"
#include "tavix_core/result.hpp"

// Reading records from JSON, with the texts of the JSON reader that users see in error lines:
// "missing field `key`", "duplicate field `key`", "invalid type: integer `3`, expected a string",
// "invalid value: ...", "invalid length 6, expected struct FieldDef with 17 elements",
// "unknown variant `x`, expected one of `a`, `b`". A value read from text adds where the fault is.
namespace tavix_core::json {

// A reader answers the value or why it was refused: an `Error` whose `at` is the byte offset in the text
// the value came from, when it came from one.
using tavix_core::Error;
using tavix_core::Result;

std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_type(const Value& value, std::string_view expected);
std::string invalid_value(const Value& value, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
// "unknown variant `Measured`, expected one of `measured`, `fitted`".
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);

// A refusal that does not say where yet is placed at the end of `node`.
Error placed(Error error, const Node& node);

// Calls a reader of a node, or of a plain value (which then reads without its place in the text).
template <typename Reader>
auto read_with(const Reader& read, const Node& node) {
    if constexpr (std::is_invocable_v<const Reader&, const Node&>) {
        return read(node);
    } else {
        return read(node.value());
    }
}

template <typename Reader>
using ReadResult = decltype(read_with(std::declval<const Reader&>(), std::declval<const Node&>()));

// Leaf readers. A text, a flag, and numbers as the page's commands take them.
Result<std::string> read_text(const Value& value);
Result<bool> read_boolean(const Value& value);
// Any number, "expected a number".
Result<double> read_number(const Value& value);
// A whole number, zero or above; 3 and 3.0 read alike.
Result<std::uint64_t> read_integer(const Value& value);
Result<Value> read_object(const Value& value);
Result<Value> read_array(const Value& value);
Result<Value> read_any(const Value& value);
// Numbers as files hold them: any number as a double ("f64"); a whole number written without fraction or
// exponent from 0 to 4294967295 ("u32") or to 18446744073709551615 ("u64").
Result<double> read_f64(const Value& value);
Result<std::uint32_t> read_u32(const Value& value);
Result<std::uint64_t> read_u64(const Value& value);
// None for null, else what `read` makes of the value.
template <typename T, typename Reader>
Result<std::optional<T>> read_nullable(const Reader& read, const Node& node) {
    if (node.value().is_null()) return std::optional<T>();
    auto got = read_with(read, node);
    if (!got) return std::move(got).error();
    return std::optional<T>(std::move(*got));
}

// Each element of an array by `read`; anything else is refused as `expected` ("an array", "a sequence").
template <typename T, typename Reader>
Result<std::vector<T>> read_each(const Node& node, std::string_view expected, const Reader& read) {
    const Value& value = node.value();
    if (!value.is_array()) return placed(Error{invalid_type(value, expected)}, node);
    std::vector<T> list;
    list.reserve(value.size());
    for (std::size_t index = 0; index < value.size(); ++index) {
        const Node element = node.item(index);
        auto got = read_with(read, element);
        if (!got) return placed(std::move(got).error(), element);
        list.push_back(std::move(*got));
    }
    return list;
}

// An array, "expected an array".
template <typename T, auto Element>
Result<std::vector<T>> read_list(const Node& node) {
    return read_each<T>(node, "an array", Element);
}
// An array, "expected a sequence".
template <typename T, auto Element>
Result<std::vector<T>> read_sequence(const Node& node) {
    return read_each<T>(node, "a sequence", Element);
}
Result<std::vector<std::string>> read_texts(const Node& node);  // a sequence of strings

// A value of an enumeration without data: its name as a string, or an object whose one key is the name
// and whose value is null. Answers the name's position in `names`.
Result<std::size_t> read_unit_variant(const Node& node, std::span<const std::string_view> names);
// The same as the enumeration `E`, whose values stand in the order of `names`.
template <typename E>
Result<E> read_unit_enum(const Node& node, std::span<const std::string_view> names) {
    auto position = read_unit_variant(node, names);
    if (!position) return std::move(position).error();
    return static_cast<E>(*position);
}

namespace detail {

// A reader of one field that stores what it read in `into`, or answers the refusal.
template <typename T, typename Reader>
std::function<std::optional<Error>(const Node&)> store_into(Reader read, T& into) {
    return [read = std::move(read), target = &into](const Node& node) -> std::optional<Error> {
        auto got = read_with(read, node);
        if (!got) return std::move(got).error();
        *target = std::move(*got);
        return std::nullopt;
    };
}

}  // namespace detail

// Reads a record from a JSON object by key, or from a JSON array that lists the fields by position in
// declaration order. Declare every field, then call `finish`, which reads them:
// - an object's members in the order they stand, the first refusal deciding; a member the record names
//   given twice (also under an alias) is "duplicate field"; then the first required field missing, in
//   declaration order. Members it does not name are passed over, or kept (`keep_others`).
// - an array's elements in order; an array that ends before a required field is "invalid length {the
//   field's position}", one longer than the record "invalid length {size}, expected fewer elements in array".
class RecordFields {
public:
    // `record` is the record's name ("SolveRequest").
    RecordFields(const Node& node, std::string_view record);

    template <typename T, typename Reader>
    RecordFields& required(std::string_view key, Reader read, T& into) {
        return add(key, true, bind(std::move(read), into));
    }
    // An absent field keeps the value `into` holds; a null one is read like any other value.
    template <typename T, typename Reader>
    RecordFields& optional(std::string_view key, Reader read, T& into) {
        return add(key, false, bind(std::move(read), into));
    }
    // Another name under which the field declared last may be given.
    RecordFields& alias(std::string_view name);
    // Members the record does not name go into `into`, an object in ascending byte order of their keys; a
    // member given twice keeps its later value.
    RecordFields& keep_others(Value& into);

    // The first refusal, placed in the text when the record came from one.
    std::optional<Error> finish();

private:
    using FieldRead = std::function<std::optional<Error>(const Node&)>;
    struct Field {
        std::string_view name;
        std::string_view alias;
        bool required;
        FieldRead read;
        bool seen = false;
    };

    template <typename T, typename Reader>
    static FieldRead bind(Reader read, T& into) {
        return detail::store_into(std::move(read), into);
    }
    RecordFields& add(std::string_view key, bool required, FieldRead read);
    std::optional<Error> finish_object();
    std::optional<Error> finish_array();

    Node node_;
    std::string record_;
    std::vector<Field> fields_;
    Value* others_ = nullptr;
};

// How `LenientFields` goes through an object's members.
struct Visit {
    // The members as they stand in the object, rather than in the byte order of their keys.
    bool file_order = false;
    // A key given twice is "duplicate field", rather than counting once with its later value.
    bool refuse_repeats = false;
};

// Reads a record from a JSON object the way records exchanged with other programs are read: members it
// does not name are skipped with their values; the members it names are read in the byte order of their
// keys (or as they stand, `Visit::file_order`), the first refusal deciding; then the first required field
// missing, in declaration order. Anything but an object is "invalid type: ..., expected struct {record}".
// Declare the fields as for `RecordFields`; null reaches a field's reader like any other value.
class LenientFields {
public:
    LenientFields(const Node& node, std::string_view record, Visit visit = {});

    template <typename T, typename Reader>
    LenientFields& required(std::string_view key, Reader read, T& into) {
        return add(key, true, detail::store_into(std::move(read), into));
    }
    // An absent field keeps the value `into` holds.
    template <typename T, typename Reader>
    LenientFields& optional(std::string_view key, Reader read, T& into) {
        return add(key, false, detail::store_into(std::move(read), into));
    }

    // The first refusal, placed in the text when the record came from one.
    std::optional<Error> finish();

private:
    using FieldRead = std::function<std::optional<Error>(const Node&)>;
    struct Field {
        std::string_view name;
        bool required;
        FieldRead read;
        bool seen = false;
    };
    LenientFields& add(std::string_view key, bool required, FieldRead read);

    Node node_;
    std::string record_;
    Visit visit_;
    std::vector<Field> fields_;
};

// Reads a record from JSON text with `read`. Every refusal, of the text or of the record, ends
// " at line L column C".
template <typename Reader>
ReadResult<Reader> read_document(std::string_view text, const Reader& read, ParseLimits limits = {}) {
    auto parsed = parse_document(text, limits);
    if (!parsed) return Error{std::move(parsed.error().message), std::nullopt};
    const Document& document = *parsed;
    auto got = read_with(read, document.root());
    if (!got) {
        Error& error = got.error();
        error = placed(std::move(error), document.root());
        error.message += document.where(*error.at);
    }
    return got;
}

}  // namespace tavix_core::json
