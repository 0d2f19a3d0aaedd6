#pragma once

// The result type of the library's value-returning forms: a value or the reason there is none.

#include <exception>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "quarn/export.h"

namespace Quarn {

/// Why a value-returning form has no value: `code` is an errno value (EINVAL for text that does
/// not parse, ENOMEM, ...) or the library's last-error value where a form reports one, and
/// `message` says in a few words what failed.
struct Error {
    /// The errno-style code; never 0 in a returned error.
    int code = 0;
    /// A short human-readable account of the failure.
    std::string message;

    /// Equal when code and message are.
    friend bool operator==(const Error&, const Error&) = default;
};

/// Thrown by `Expected::value()` on an object that holds an error; `error()` gives that error.
/// Derived from `std::exception` only.
class QUARN_API BadExpectedAccess : public std::exception {
public:
    /// Keeps a copy of the error that the object held.
    explicit BadExpectedAccess(Error error) : m_error(std::move(error)) {}

    /// The error that the object held.
    const Error& error() const noexcept { return m_error; }

    /// The error's message.
    const char* what() const noexcept override { return m_error.message.c_str(); }

private:
    Error m_error;
};

/// A value of type `T` or an `Error`, in the manner of `std::expected<T, Error>` (C++23).
///
/// `value()` throws `BadExpectedAccess` when there is no value. `operator*`, `operator->` and
/// `error()` are for the case already tested: misused (no value, or no error), they end the
/// program through std::terminate rather than read the wrong member. Example:
/// @code
/// if (auto guid = Quarn::ParseGuid(text)) {
///     Use(*guid);
/// } else {
///     Report(guid.error().message);
/// }
/// @endcode
template <typename T>
class [[nodiscard]] Expected {
    static_assert(!std::is_reference_v<T> && !std::is_same_v<std::remove_cv_t<T>, Error>,
                  "Expected holds a plain value type other than Error");

public:
    /// The type of the value.
    using value_type = T;

    /// Holds a value-initialised `T`.
    Expected() : m_state(std::in_place_index<0>) {}
    /// Holds `value`.
    Expected(const T& value) : m_state(std::in_place_index<0>, value) {}
    /// Holds `value`, moved.
    Expected(T&& value) : m_state(std::in_place_index<0>, std::move(value)) {}
    /// Holds `error`.
    Expected(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    /// True when there is a value.
    bool has_value() const noexcept { return m_state.index() == 0; }
    /// True when there is a value.
    explicit operator bool() const noexcept { return has_value(); }

    /// The value; throws `BadExpectedAccess` with the error when there is none.
    T& value() & {
        Check();
        return std::get<0>(m_state);
    }
    /// The value; throws `BadExpectedAccess` with the error when there is none.
    const T& value() const& {
        Check();
        return std::get<0>(m_state);
    }
    /// The value, moved out; throws `BadExpectedAccess` with the error when there is none.
    T&& value() && {
        Check();
        return std::move(std::get<0>(m_state));
    }

    /// The error; there must be one (`has_value()` false).
    const Error& error() const& noexcept { return std::get<1>(m_state); }

    /// The value, or `fallback` when there is none.
    template <typename U>
    T value_or(U&& fallback) const& {
        return has_value() ? **this : static_cast<T>(std::forward<U>(fallback));
    }
    /// The value moved out, or `fallback` when there is none.
    template <typename U>
    T value_or(U&& fallback) && {
        return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(fallback));
    }

    /// The value; there must be one.
    T& operator*() & noexcept { return std::get<0>(m_state); }
    /// The value; there must be one.
    const T& operator*() const& noexcept { return std::get<0>(m_state); }
    /// The value moved out; there must be one.
    T&& operator*() && noexcept { return std::move(std::get<0>(m_state)); }
    /// The value's members; there must be a value.
    T* operator->() noexcept { return &std::get<0>(m_state); }
    /// The value's members; there must be a value.
    const T* operator->() const noexcept { return &std::get<0>(m_state); }

private:
    void Check() const {
        if (!has_value()) {
            throw BadExpectedAccess(error());
        }
    }

    std::variant<T, Error> m_state;
};

/// No value or an `Error`: the result of a form that only succeeds or fails.
template <>
class [[nodiscard]] Expected<void> {
public:
    /// The type of the (absent) value.
    using value_type = void;

    /// Success.
    Expected() = default;
    /// Holds `error`.
    Expected(Error error) : m_failed(true), m_error(std::move(error)) {}

    /// True on success.
    bool has_value() const noexcept { return !m_failed; }
    /// True on success.
    explicit operator bool() const noexcept { return has_value(); }

    /// Throws `BadExpectedAccess` with the error on failure; does nothing on success.
    void value() const {
        if (m_failed) {
            throw BadExpectedAccess(m_error);
        }
    }

    /// The error; there must be one (`has_value()` false).
    const Error& error() const& noexcept { return m_error; }

private:
    bool m_failed = false;
    Error m_error;
};

}  // namespace Quarn
