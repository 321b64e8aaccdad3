#pragma once
// Errors as values: a result is either the value or an error carrying one message sentence,
// context first and the cause after ": ".

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace base {

struct Error {
    std::string message;

    bool operator==(const Error&) const = default;
};

template <typename T>
using Result = std::expected<T, Error>;

// The error of a failed step, as `return base::fail("can't write `x`: disk full");`.
inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error{std::move(message)});
}

// Puts the caller's context before the cause: with_context("can't read a.yml", e) gives
// "can't read a.yml: <cause>".
inline Error with_context(std::string_view context, const Error& cause) {
    std::string message;
    message.reserve(context.size() + 2 + cause.message.size());
    message.append(context).append(": ").append(cause.message);
    return Error{std::move(message)};
}

}  // namespace base
