#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "tavix_core/fault.hpp"

// The one way code in this program says that something could not be done: a `Result<T>` holds either
// the value or the `Error` that prevented it, and the error carries the text the user reads. Nothing
// throws across a module's boundary for a user's mistake; a broken invariant is a ProgramFault.
namespace tavix_core {

// Where a caller must tell causes apart; most errors are simply `Refused` and only their words matter.
enum class ErrorKind {
    Refused,   // the input or the request was not acceptable
    NotFound,  // the thing asked for is not there (a file, a record, a name)
    System,    // the operating system refused (see `code`)
    Busy,      // another writer holds what was asked for; trying again later may succeed
};

struct Error {
    explicit Error(std::string message_text, ErrorKind error_kind = ErrorKind::Refused)
        : message(std::move(message_text)), kind(error_kind) {}
    // A value read from text and refused, at the byte offset `offset` when it is known.
    Error(std::string message_text, std::optional<std::size_t> offset) : message(std::move(message_text)), at(offset) {}

    std::string message;  // for the user, whole
    ErrorKind kind = ErrorKind::Refused;
    int code = 0;                   // the system's error number, for `System`
    std::optional<std::size_t> at;  // the byte offset in the text a value was read from

    friend bool operator==(const Error&, const Error&) = default;
};

// An error of the system: its number and the user's text.
inline Error system_error(int code, std::string message) {
    Error error(std::move(message), ErrorKind::System);
    error.code = code;
    return error;
}

// Marks a value as the error of a result, for a `Result` whose value could be made from the same thing
// (`Result<std::string>` from a text).
template <typename E>
struct Unexpected {
    E error;
};
template <typename E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
    return {std::forward<E>(error)};
}
// The usual way to fail: `return fail("No such recipe");`.
inline Unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::Refused) {
    return {Error(std::move(message), kind)};
}

// A value or the error that prevented it; `Result<void>` says only whether it worked.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    Result() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
    template <typename U = T>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Result> &&
             !std::is_same_v<std::remove_cvref_t<U>, E>) Result(U&& value)
        : state_(std::in_place_index<0>, std::forward<U>(value)) {}        // NOLINT: implicit
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit
    template <typename G>
    requires std::is_constructible_v<E, G&&> Result(Unexpected<G> error)
        : state_(std::in_place_index<1>, std::move(error.error)) {}  // NOLINT: implicit

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & {
        if (!has_value()) throw ProgramFault("a value was read from a failed result");
        return std::get<0>(state_);
    }
    const T& value() const& {
        if (!has_value()) throw ProgramFault("a value was read from a failed result");
        return std::get<0>(state_);
    }
    T&& value() && { return std::move(value()); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(value()); }

    template <typename U>
    T value_or(U&& other) const& {
        return has_value() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(other));
    }

    E& error() & {
        if (has_value()) throw ProgramFault("an error was read from a result that holds a value");
        return std::get<1>(state_);
    }
    const E& error() const& {
        if (has_value()) throw ProgramFault("an error was read from a result that holds a value");
        return std::get<1>(state_);
    }
    E&& error() && { return std::move(error()); }

private:
    std::variant<T, E> state_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    Result(E error) : error_(std::move(error)) {}  // NOLINT: implicit
    template <typename G>
    requires std::is_constructible_v<E, G&&> Result(Unexpected<G> error)
        : error_(std::move(error.error)) {}  // NOLINT: implicit

    bool has_value() const { return !error_.has_value(); }
    explicit operator bool() const { return has_value(); }
    void value() const {
        if (error_) throw ProgramFault("a value was read from a failed result");
    }

    E& error() & {
        if (!error_) throw ProgramFault("an error was read from a result that holds a value");
        return *error_;
    }
    const E& error() const& {
        if (!error_) throw ProgramFault("an error was read from a result that holds a value");
        return *error_;
    }
    E&& error() && { return std::move(error()); }

private:
    std::optional<E> error_;
};

// Success of a `Result<void>`: `return ok();`.
inline Result<void> ok() {
    return {};
}

}  // namespace tavix_core
