#pragma once
// The error record of the template engine: a kind, an optional detail text, the template and
// line where it arose, and the error that caused it (a failed nested render or host call).

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace jinja {

enum class ErrorKind : std::uint8_t {
    invalid_operation,
    undefined_value,
    missing_argument,
    too_many_arguments,
    syntax_error,
    not_iterable,
    not_callable,
    unknown_method,
    bad_conversion,
    write_failure,
    unknown_template,
    limit_exceeded,
};

// The kind's description, the message of an error that has no detail ("undefined value").
std::string_view describe(ErrorKind kind);

struct Error {
    ErrorKind kind = ErrorKind::invalid_operation;
    std::string detail;         // empty when there is none
    std::string template_name;  // empty when not known
    std::uint32_t line = 0;     // 1-based; 0 when not known
    std::shared_ptr<const Error> cause;

    // The detail, or the kind's description when there is no detail.
    std::string message() const;
    // The innermost error of the chain of causes (this one when it has no cause).
    const Error& innermost() const;
    // "name:line: message" for diagnostics, with the causes after " (caused by ...)".
    std::string text() const;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(ErrorKind kind, std::string detail = {}) {
    return std::unexpected<Error>(Error{kind, std::move(detail), {}, 0, nullptr});
}

// An error of `kind` whose cause is `cause` (for a host function that reports a nested failure).
Error caused_by(ErrorKind kind, std::string detail, Error cause);

}  // namespace jinja
