#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "app/platform/dispatcher.hpp"

// Reading a record the page sends: from a JSON object by key, or from a JSON array that lists the fields by
// position in declaration order. Keys the record does not know are passed over.
namespace ombrel_lib {

class RecordFields {
public:
    // `record` is the record's name ("SolveRequest"); `field_count` how many fields it declares.
    RecordFields(const json::Value& value, std::string_view record, std::size_t field_count)
        : value_(value), expected_("struct " + std::string(record)), field_count_(field_count) {
        if (!value.is_object() && !value.is_array()) refusal_ = ArgumentError{invalid_type(value, expected_)};
    }

    // Call once per field, in declaration order.
    template <typename T>
    void required(std::string_view key, Read<T> (*read)(const json::Value&), T& into) {
        field(key, read, into, true);
    }
    // An absent field keeps the value `into` holds; a null one is read like any other value.
    template <typename T>
    void optional(std::string_view key, Read<T> (*read)(const json::Value&), T& into) {
        field(key, read, into, false);
    }

    // The first refusal, once every field has been read; an array longer than the record is refused too.
    std::optional<ArgumentError> finish() {
        if (!refusal_ && value_.is_array() && value_.size() > field_count_) {
            refusal_ =
                ArgumentError{"invalid length " + std::to_string(value_.size()) + ", expected fewer elements in array"};
        }
        return std::move(refusal_);
    }

private:
    template <typename T>
    void field(std::string_view key, Read<T> (*read)(const json::Value&), T& into, bool required) {
        const std::size_t position = next_position_++;
        if (refusal_) return;
        const json::Value* found = nullptr;
        if (value_.is_object()) {
            const auto member = value_.find(key);
            if (member != value_.end()) found = &*member;
        } else if (position < value_.size()) {
            found = &value_[position];
        }
        if (found == nullptr) {
            if (!required) return;
            refusal_ = ArgumentError{value_.is_object()
                                         ? missing_field(key)
                                         : "invalid length " + std::to_string(value_.size()) + ", expected " +
                                               expected_ + " with " + std::to_string(field_count_) + " elements"};
            return;
        }
        auto got = read(*found);
        if (auto* error = std::get_if<ArgumentError>(&got)) {
            refusal_ = std::move(*error);
        } else {
            into = std::move(std::get<T>(got));
        }
    }

    const json::Value& value_;
    std::string expected_;
    std::size_t field_count_;
    std::size_t next_position_ = 0;
    std::optional<ArgumentError> refusal_;
};

}  // namespace ombrel_lib
