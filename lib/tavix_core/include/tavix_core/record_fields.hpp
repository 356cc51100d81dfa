#pragma once
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavix_core/fault.hpp"
#include "tavix_core/json.hpp"
#include "tavix_core/record.hpp"

// A record that lists its fields once and is read and written from that list. The record's namespace
// declares
//
//   void fields(auto& each, json::Of<GradeFraction> auto& grade) {
//       each.exchanged("GradeFraction");
//       each.required("label", grade.label, json::text_field);
//       each.optional("microns", grade.microns, json::nullable(json::f64_field), json::Skip::IfNone);
//   }
//
// `read_record<T>` reads it as `RecordFields` does (`each.record`) or, for a record exchanged with another
// program, as `LenientFields` does (`each.exchanged`); `to_value` writes its members in the order listed, and
// `write_record` writes the same text straight to a `Writer`.
// A field's kind says how one value is read and written (`text_field`, `f64_field`, `number_field`,
// `integer_field`, `record_field<T>`, `nullable(kind)`, `sequence(kind)`, `array_of(kind)`, or any pair made with
// `field_kind`); a record that is only read may give its fields `read_only(reader)`, and one that is only
// ever written lists kinds made with `written_kind`, and `written_field` for a record with its own `write_json`.
// A field may add `.alias(name)`, another name it is read under; `each.others(record.extra)` keeps the
// members a record does not name and writes them after the rest.
namespace tavix_core::json {

// The record itself, or the record as it is written (const).
template <typename R, typename T>
concept Of = std::same_as<std::remove_const_t<R>, T>;

// When a field that may be absent on reading is left out on writing.
enum class Skip {
    Never,    // always written
    IfNone,   // an empty optional is left out
    IfEmpty,  // an empty text or list is left out
};

// How one value is read (`read`), made a Value (`write`) and written straight to text (`stream`, the text `dump`
// gives for `write`'s value). A kind made from `read` and `write` alone streams the dumped value.
template <typename ReadFn, typename WriteFn, typename StreamFn>
struct FieldKind {
    ReadFn read;
    WriteFn write;
    StreamFn stream;
};
template <typename ReadFn, typename WriteFn, typename StreamFn>
constexpr FieldKind<ReadFn, WriteFn, StreamFn> field_kind(ReadFn read, WriteFn write, StreamFn stream) {
    return {read, write, stream};
}
template <typename ReadFn, typename WriteFn>
constexpr auto field_kind(ReadFn read, WriteFn write) {
    return field_kind(read, write, [write](Writer& out, const auto& value) { out.raw(dump(write(value))); });
}

inline constexpr auto text_field = field_kind(
    read_text, [](const std::string& text) { return Value(text); },
    [](Writer& out, const std::string& text) { out.text(text); });
inline constexpr auto boolean_field = field_kind(
    read_boolean, [](bool flag) { return Value(flag); }, [](Writer& out, bool flag) { out.boolean(flag); });
inline constexpr auto f64_field = field_kind(
    read_f64, [](double value) { return number(value); }, [](Writer& out, double value) { out.number(value); });
// A number a request carries rather than a file, refused as "expected a number".
inline constexpr auto number_field = field_kind(
    read_number, [](double value) { return number(value); }, [](Writer& out, double value) { out.number(value); });
// A whole number a request carries, zero or above.
inline constexpr auto integer_field = field_kind(
    read_integer, [](std::uint64_t value) { return Value(value); },
    [](Writer& out, std::uint64_t value) { out.integer(value); });
inline constexpr auto u32_field = field_kind(
    read_u32, [](std::uint32_t value) { return Value(value); },
    [](Writer& out, std::uint32_t value) { out.integer(value); });
inline constexpr auto u64_field = field_kind(
    read_u64, [](std::uint64_t value) { return Value(value); },
    [](Writer& out, std::uint64_t value) { out.integer(value); });
inline constexpr auto texts_field = field_kind(
    read_texts,
    [](const std::vector<std::string>& list) {
        Value array = Value::array();
        for (const auto& text : list) array.push_back(text);
        return array;
    },
    [](Writer& out, const std::vector<std::string>& list) { out.texts(list); });

// None is null, and is read from null.
template <typename Kind>
constexpr auto nullable(Kind kind) {
    return field_kind(
        [kind](const Node& node) {
            using T = typename ReadResult<decltype(kind.read)>::value_type;
            return read_nullable<T>(kind.read, node);
        },
        [kind](const auto& value) { return value ? Value(kind.write(*value)) : Value(nullptr); },
        [kind](Writer& out, const auto& value) {
            if (value) {
                kind.stream(out, *value);
            } else {
                out.null();
            }
        });
}

namespace detail {

template <typename Kind>
constexpr auto list_of(Kind kind, std::string_view expected) {
    return field_kind(
        [kind, expected](const Node& node) {
            using T = typename ReadResult<decltype(kind.read)>::value_type;
            return read_each<T>(node, expected, kind.read);
        },
        [kind](const auto& list) {
            Value array = Value::array();
            for (const auto& item : list) array.push_back(kind.write(item));
            return array;
        },
        [kind](Writer& out, const auto& list) {
            out.begin_array();
            for (const auto& item : list) kind.stream(out, item);
            out.end_array();
        });
}

template <typename>
inline constexpr bool never = false;

}  // namespace detail

// A list, "expected a sequence".
template <typename Kind>
constexpr auto sequence(Kind kind) {
    return detail::list_of(kind, "a sequence");
}
// A list, "expected an array".
template <typename Kind>
constexpr auto array_of(Kind kind) {
    return detail::list_of(kind, "an array");
}

// A field of a record that is only ever read, by any reader (`read_number`, a reader of the program's
// own); writing such a record does not compile.
template <typename Reader>
constexpr auto read_only(Reader read) {
    return field_kind(read, [](const auto& value) -> Value {
        static_assert(detail::never<decltype(value)>, "a field that is only read has no writer");
        return {};
    });
}

// With `optional`: a field an object may leave out but an array must hold the place of, if only as null.
struct HeldInArrays {};
inline constexpr HeldInArrays held_in_arrays{};

// Written only: a kind whose values are never read.
template <typename StreamFn>
constexpr auto written_kind(StreamFn stream) {
    return field_kind(
        nullptr,
        [stream](const auto& value) {
            std::string text;
            Writer out(text);
            stream(out, value);
            return parse_document(text, ParseLimits{.max_depth = ParseLimits{}.max_depth, .places = false})
                .value()
                .value;
        },
        stream);
}

namespace detail {

template <typename T>
bool skipped(const T& value, Skip skip) {
    if (skip == Skip::IfNone) {
        if constexpr (requires { value.has_value(); }) return !value.has_value();
    }
    if (skip == Skip::IfEmpty) {
        if constexpr (requires { value.empty(); }) return value.empty();
    }
    return false;
}

// Reads the fields a record lists.
class FieldReader {
public:
    explicit FieldReader(const Node& node) : node_(node) {}

    void record(std::string_view name) {
        name_ = name;
        strict_.emplace(node_, name);
    }
    void exchanged(std::string_view name, Visit visit = {}) { lenient_.emplace(node_, name, visit); }
    template <typename T, typename Kind>
    FieldReader& required(std::string_view key, T& into, const Kind& kind) {
        if (strict_) strict_->required(key, kind.read, into);
        if (lenient_) lenient_->required(key, kind.read, into);
        return *this;
    }
    template <typename T, typename Kind>
    FieldReader& optional(std::string_view key, T& into, const Kind& kind, Skip = Skip::Never) {
        if (strict_) strict_->optional(key, kind.read, into);
        if (lenient_) lenient_->optional(key, kind.read, into);
        return *this;
    }
    // A field written only when `written` holds.
    template <typename T, typename Kind>
    FieldReader& optional(std::string_view key, T& into, const Kind& kind, bool /*written*/) {
        return optional(key, into, kind);
    }
    template <typename T, typename Kind>
    FieldReader& optional(std::string_view key, T& into, const Kind& kind, HeldInArrays) {
        if (strict_ && node_.value().is_array()) {
            strict_->required(key, kind.read, into);
            return *this;
        }
        return optional(key, into, kind);
    }
    // Another name under which the field listed last may be given (read only).
    FieldReader& alias(std::string_view name) {
        if (!strict_) throw ProgramFault("only a record read as `record` takes aliases");
        strict_->alias(name);
        return *this;
    }
    // Members the record does not name are kept in `extra` and written after the named ones, each in byte
    // order of its keys. Such a record is an object only: an array has no names to keep.
    void others(Value& extra) {
        if (!strict_) throw ProgramFault("only a record read as `record` keeps other members");
        strict_->keep_others(extra);
        keeps_others_ = true;
    }
    std::optional<Error> finish() {
        if (keeps_others_ && node_.value().is_array()) {
            return placed(Error{invalid_type(node_.value(), "struct " + std::string(name_))}, node_);
        }
        if (strict_) return strict_->finish();
        if (lenient_) return lenient_->finish();
        throw ProgramFault("a record's fields name no record");
    }

private:
    Node node_;
    std::string_view name_;
    bool keeps_others_ = false;
    std::optional<RecordFields> strict_;
    std::optional<LenientFields> lenient_;
};

// Writes the fields a record lists, as members of an object in the order listed.
class FieldWriter {
public:
    void record(std::string_view) {}
    void exchanged(std::string_view, Visit = {}) {}
    template <typename T, typename Kind>
    FieldWriter& required(std::string_view key, const T& value, const Kind& kind) {
        object[key] = kind.write(value);
        return *this;
    }
    template <typename T, typename Kind>
    FieldWriter& optional(std::string_view key, const T& value, const Kind& kind, Skip skip = Skip::Never) {
        if (!skipped(value, skip)) object[key] = kind.write(value);
        return *this;
    }
    template <typename T, typename Kind>
    FieldWriter& optional(std::string_view key, const T& value, const Kind& kind, bool written) {
        if (written) object[key] = kind.write(value);
        return *this;
    }
    template <typename T, typename Kind>
    FieldWriter& optional(std::string_view key, const T& value, const Kind& kind, HeldInArrays) {
        object[key] = kind.write(value);
        return *this;
    }
    FieldWriter& alias(std::string_view) { return *this; }
    void others(const Value& extra) {
        for (const auto& [key, value] : extra.items()) object[key] = sorted_keys(value);
    }

    Value object = Value::object();
};

// Writes the fields a record lists straight to text, as `to_value` and `dump` would write them.
class FieldStream {
public:
    explicit FieldStream(Writer& out) : out_(out) {}

    void record(std::string_view) {}
    void exchanged(std::string_view, Visit = {}) {}
    template <typename T, typename Kind>
    FieldStream& required(std::string_view key, const T& value, const Kind& kind) {
        kind.stream(out_.key(key), value);
        return *this;
    }
    template <typename T, typename Kind>
    FieldStream& optional(std::string_view key, const T& value, const Kind& kind, Skip skip = Skip::Never) {
        if (!skipped(value, skip)) required(key, value, kind);
        return *this;
    }
    template <typename T, typename Kind>
    FieldStream& optional(std::string_view key, const T& value, const Kind& kind, bool written) {
        if (written) required(key, value, kind);
        return *this;
    }
    template <typename T, typename Kind>
    FieldStream& optional(std::string_view key, const T& value, const Kind& kind, HeldInArrays) {
        return required(key, value, kind);
    }
    FieldStream& alias(std::string_view) { return *this; }
    void others(const Value& extra) {
        for (const auto& [key, value] : extra.items()) out_.key(key).raw(dump(sorted_keys(value)));
    }

private:
    Writer& out_;
};

}  // namespace detail

// The record as an object of JSON text, its members in the order its fields are listed.
template <typename T>
void write_record(Writer& out, const T& record) {
    out.begin_object();
    detail::FieldStream each(out);
    fields(each, record);
    out.end_object();
}

// A record from JSON by the fields it lists (found by `fields` next to the record's type).
template <typename T>
Result<T> read_record(const Node& node) {
    T record{};
    detail::FieldReader reader(node);
    fields(reader, record);
    if (auto refusal = reader.finish()) return std::move(*refusal);
    return record;
}

// The record as a JSON object, its members in the order its fields are listed.
template <typename T>
Value to_value(const T& record) {
    detail::FieldWriter writer;
    fields(writer, record);
    return std::move(writer.object);
}

// A field that holds a record of its own (written only where it is: a record that is only read may be one).
template <typename T>
inline constexpr auto record_field = field_kind([](const Node& node) { return read_record<T>(node); },
                                                [](const Of<T> auto& record) { return to_value(record); },
                                                [](Writer& out, const Of<T> auto& record) {
                                                    write_record(out, record);
                                                });

namespace detail {

template <typename T>
void write_written(Writer& out, const T& record) {
    if constexpr (requires { record.has_value(); }) {
        if (record) {
            write_written(out, *record);
        } else {
            out.null();
        }
    } else if constexpr (requires { record.begin(); }) {
        out.begin_array();
        for (const auto& item : record) write_written(out, item);
        out.end_array();
    } else {
        write_json(out, record);
    }
}

}  // namespace detail

// A field that holds a record written by its own `write_json`, an optional one (null for none) or a list of them;
// never read.
inline constexpr auto written_field =
    written_kind([](Writer& out, const auto& record) { detail::write_written(out, record); });

}  // namespace tavix_core::json
