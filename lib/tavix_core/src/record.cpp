/*
 * Reads parsed JSON into typed C++ fields and words the refusal when a value does not fit. The
 * readers of single values check the kind and return the value or an Error with no position, which
 * placed then fills in from the node being read. RecordFields and LenientFields first gather field
 * declarations; their finish then walks the node, hands each matched member to its reader and
 * checks that the required fields were seen. Finish sets the seen flags and does not clear them,
 * so one object serves one finish call.
 */
#include "tavix_core/record.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "tavix_core/fault.hpp"

namespace tavix_core::json {
namespace {

// Shared by both refusals of read_integer: a string is an invalid type, while -1 or 2.5 is an
// invalid value.
constexpr std::string_view WHOLE_NUMBER = "a whole number, zero or above";

}  // namespace

std::string missing_field(std::string_view key) {
    return fmt::format("missing field `{}`", key);
}

std::string duplicate_field(std::string_view key) {
    return fmt::format("duplicate field `{}`", key);
}

// For a value of the wrong JSON kind; invalid_value covers the right kind with content that cannot
// be taken, such as -1 for a u32.
std::string invalid_type(const Value& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::string invalid_value(const Value& value, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe(value), expected);
}

// The length is either the size found or, for an array that ends too early, the index of the field
// left without an element.
std::string invalid_length(std::size_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    std::string text = fmt::format("unknown variant `{}`, expected one of ", name);
    bool first = true;
    for (const auto known : names) {
        if (!first) text += ", ";
        first = false;
        text += fmt::format("`{}`", known);
    }
    return text;
}

// Fills in a position only where the error has none, so one raised in a nested node keeps its own
// closer position on the way out through the outer records.
Error placed(Error error, const Node& node) {
    if (!error.at) error.at = node.end();
    return error;
}

Result<std::string> read_text(const Value& value) {
    if (!value.is_string()) return Error{invalid_type(value, "a string")};
    return value.get<std::string>();
}

Result<bool> read_boolean(const Value& value) {
    if (!value.is_boolean()) return Error{invalid_type(value, "a boolean")};
    return value.get<bool>();
}

Result<double> read_number(const Value& value) {
    if (!value.is_number()) return Error{invalid_type(value, "a number")};
    return value.get<double>();
}

// Wider than read_u64: a float with no fraction is taken too, so 3.0 gives 3 here and an invalid
// type there.
Result<std::uint64_t> read_integer(const Value& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        // Unsigned values have returned above, so this one is stored as signed. The sign test must
        // precede the cast, which would turn -1 into 18446744073709551615.
        const auto number = value.get<std::int64_t>();
        if (number < 0) return Error{invalid_value(value, WHOLE_NUMBER)};
        return static_cast<std::uint64_t>(number);
    }
    if (value.is_number_float()) {
        // Both bounds are tested before the cast, because converting a double outside the target's
        // range is undefined behaviour. NaN fails the comparisons and is refused along with 2.5
        // and -1.0.
        const double number = value.get<double>();
        // 2^64 is the first double past the largest unsigned 64-bit value.
        if (number >= 0 && number < 18446744073709551616.0 && std::floor(number) == number) {
            return static_cast<std::uint64_t>(number);
        }
        return Error{invalid_value(value, WHOLE_NUMBER)};
    }
    return Error{invalid_type(value, WHOLE_NUMBER)};
}

Result<Value> read_object(const Value& value) {
    if (!value.is_object()) return Error{invalid_type(value, "an object")};
    return value;
}

Result<Value> read_array(const Value& value) {
    if (!value.is_array()) return Error{invalid_type(value, "an array")};
    return value;
}

Result<Value> read_any(const Value& value) {
    return value;
}

// Accepts the same values as read_number, integers included; only the wording of the refusal
// differs.
Result<double> read_f64(const Value& value) {
    if (!value.is_number()) return Error{invalid_type(value, "f64")};
    return value.get<double>();
}

Result<std::uint32_t> read_u32(const Value& value) {
    constexpr auto largest = std::numeric_limits<std::uint32_t>::max();
    if (value.is_number_unsigned()) {
        // Compared at 64 bits before narrowing: 4294967295 passes, while 4294967296 would become 0
        // if cast unchecked.
        const auto number = value.get<std::uint64_t>();
        if (number > largest) return Error{invalid_value(value, "u32")};
        return static_cast<std::uint32_t>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < 0 || number > static_cast<std::int64_t>(largest)) {
            return Error{invalid_value(value, "u32")};
        }
        return static_cast<std::uint32_t>(number);
    }
    return Error{invalid_type(value, "u32")};
}

Result<std::uint64_t> read_u64(const Value& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        // Only a negative integer parses as signed.
        const auto number = value.get<std::int64_t>();
        if (number < 0) return Error{invalid_value(value, "u64")};
        return static_cast<std::uint64_t>(number);
    }
    return Error{invalid_type(value, "u64")};
}

Result<std::vector<std::string>> read_texts(const Node& node) {
    return read_each<std::string>(node, "a sequence", read_text);
}

// Returns an index into names, so reordering that list changes the result. With the names a and b,
// the string b and an object whose single member is b with a null value both give 1.
Result<std::size_t> read_unit_variant(const Node& node, std::span<const std::string_view> names) {
    const Value& value = node.value();
    const auto position = [&](std::string_view name) -> std::optional<std::size_t> {
        const auto found = std::find(names.begin(), names.end(), name);
        if (found == names.end()) return std::nullopt;
        return static_cast<std::size_t>(found - names.begin());
    };
    if (value.is_string()) {
        const auto& name = value.get_ref<const std::string&>();
        if (const auto found = position(name)) return *found;
        return placed(Error{unknown_variant(name, names)}, node);
    }
    if (!value.is_object()) return placed(Error{invalid_type(value, "string or map")}, node);
    const auto members = node.members();
    if (members.size() != 1) return placed(Error{invalid_value(value, "map with a single key")}, node);
    const auto& member = members.front();
    const auto found = position(member.key);
    // The name is checked before the value, so an unknown key is the error reported even when its
    // value is not null either.
    if (!found) return Error{unknown_variant(member.key, names), member.value.end()};
    if (!member.value.value().is_null()) {
        return placed(Error{invalid_type(member.value.value(), "unit")}, member.value);
    }
    return *found;
}

RecordFields::RecordFields(const Node& node, std::string_view record)
    : node_(node), record_("struct " + std::string(record)) {}

RecordFields& RecordFields::add(std::string_view key, bool required, FieldRead read) {
    fields_.push_back(Field{key, {}, required, std::move(read)});
    return *this;
}

// Applies to the field added last, so it must come straight after that field's add. Misuse is a
// programming error and throws, unlike bad input, which finish returns as an Error.
RecordFields& RecordFields::alias(std::string_view name) {
    if (fields_.empty() || !fields_.back().alias.empty()) {
        throw ProgramFault("a record's alias follows a field that has none yet");
    }
    fields_.back().alias = name;
    return *this;
}

// Keeps a pointer, so the target must outlive finish. It is overwritten only when the whole record
// is accepted; without this call, undeclared members are dropped.
RecordFields& RecordFields::keep_others(Value& into) {
    others_ = &into;
    return *this;
}

std::optional<Error> RecordFields::finish() {
    const Value& value = node_.value();
    if (value.is_object()) return finish_object();
    if (value.is_array()) return finish_array();
    return placed(Error{invalid_type(value, record_)}, node_);
}

std::optional<Error> RecordFields::finish_object() {
    std::map<std::string, Value, std::less<>> others;
    for (const auto& member : node_.members()) {
        const auto field = std::find_if(fields_.begin(), fields_.end(), [&](const Field& declared) {
            return declared.name == member.key || (!declared.alias.empty() && declared.alias == member.key);
        });
        if (field == fields_.end()) {
            // The later of two members of one name is the one kept.
            if (others_ != nullptr) others.insert_or_assign(std::string(member.key), member.value.value());
            continue;
        }
        // A field's name and alias share one seen flag, so a record giving both is refused as a
        // duplicate, reported under the declared name.
        if (field->seen) return Error{duplicate_field(field->name), member.key_end};
        field->seen = true;
        if (auto refusal = field->read(member.value)) return placed(std::move(*refusal), member.value);
    }
    // Runs after the members are read, so a bad value is reported ahead of a missing field; of
    // several missing ones, the first declared is named.
    for (const Field& field : fields_) {
        if (field.required && !field.seen) return placed(Error{missing_field(field.name)}, node_);
    }
    if (others_ != nullptr) {
        *others_ = Value::object();
        for (auto& [key, value] : others) (*others_)[key] = std::move(value);
    }
    return std::nullopt;
}

// Matches elements to fields by position, so the order of the add calls is part of the format and
// aliases play no role.
std::optional<Error> RecordFields::finish_array() {
    const std::size_t size = node_.value().size();
    for (std::size_t position = 0; position < fields_.size(); ++position) {
        Field& field = fields_[position];
        if (position >= size) {
            // An optional field may lack an element. With three required fields and two elements,
            // index 2 is refused as length 2 where 3 elements were expected.
            if (!field.required) continue;
            const auto expected = fmt::format("{} with {} elements", record_, fields_.size());
            return placed(Error{invalid_length(position, expected)}, node_);
        }
        const Node element = node_.item(position);
        if (auto refusal = field.read(element)) return placed(std::move(*refusal), element);
    }
    if (size > fields_.size()) {
        return placed(Error{invalid_length(size, "fewer elements in array")}, node_);
    }
    if (others_ != nullptr) *others_ = Value::object();
    return std::nullopt;
}

LenientFields::LenientFields(const Node& node, std::string_view record, Visit visit)
    : node_(node), record_("struct " + std::string(record)), visit_(visit) {}

LenientFields& LenientFields::add(std::string_view key, bool required, FieldRead read) {
    fields_.push_back(Field{key, required, std::move(read)});
    return *this;
}

// Settles repeats and order before calling a reader, so no reader runs on a value that a later
// member replaces. Unlike RecordFields, it has no array form.
std::optional<Error> LenientFields::finish() {
    if (!node_.value().is_object()) return placed(Error{invalid_type(node_.value(), record_)}, node_);

    // The members read, each key once: its later value unless repeats are refused.
    std::vector<Node::Member> members;
    for (auto& member : node_.members()) {
        const auto field = std::find_if(fields_.begin(), fields_.end(),
                                        [&](const Field& declared) { return declared.name == member.key; });
        // Skipped ahead of the repeat check, so an undeclared key may occur twice even when
        // repeats are refused.
        if (field == fields_.end()) continue;
        // A later value takes over the earlier one's slot, so in file order a repeated key is read
        // where it first stood.
        const auto earlier = std::find_if(members.begin(), members.end(),
                                          [&](const Node::Member& kept) { return kept.key == member.key; });
        if (earlier == members.end()) {
            members.push_back(member);
        } else if (visit_.refuse_repeats) {
            return Error{duplicate_field(member.key), member.key_end};
        } else {
            *earlier = member;
        }
    }
    // The read order decides which of several bad values is reported: if b comes before a in the
    // text and both are bad, sorting by key reports a.
    if (!visit_.file_order) {
        std::stable_sort(members.begin(), members.end(),
                         [](const Node::Member& a, const Node::Member& b) { return a.key < b.key; });
    }
    for (const auto& member : members) {
        // The search always succeeds, since only members with a declared key were kept above.
        Field& field = *std::find_if(fields_.begin(), fields_.end(),
                                     [&](const Field& declared) { return declared.name == member.key; });
        field.seen = true;
        if (auto refusal = field.read(member.value)) return placed(std::move(*refusal), member.value);
    }
    for (const Field& field : fields_) {
        if (field.required && !field.seen) return placed(Error{missing_field(field.name)}, node_);
    }
    return std::nullopt;
}

}  // namespace tavix_core::json
