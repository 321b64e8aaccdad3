/*
 * Checks single values read from project files and records an error with the caller's file, line
 * and label when one fails. The timezone and locale checks take an empty optional as a value of
 * the wrong kind and report it, so callers call them only when the key was given. `string_field`
 * makes that distinction itself.
 */
#include "kiv-core/src/project/value_checks.h"

#include <fmt/format.h>

#include "kiv-core/src/dates/zone.h"
#include "kiv-core/src/values/locale.h"

namespace kiv {

std::optional<std::string> check_timezone_value(Diagnostics& diagnostics,
                                                const std::optional<std::string>& value,
                                                const OptionalFile& file, OptionalLine line,
                                                std::string_view label) {
    if (!value) {
        push_error(
            diagnostics, DiagnosticCode::invalid_timezone, file, line,
            fmt::format("{} must be a string, an IANA timezone name such as `Australia/Sydney`", label));
        return std::nullopt;
    }
    // Parsed just to validate: the caller gets its own text back, not the parsed zone.
    auto zone = dates::parse_timezone(*value);
    if (!zone) {
        push_error(diagnostics, DiagnosticCode::invalid_timezone, file, line,
                   fmt::format("{}: {}", label, zone.error().message));
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> check_locale_value(Diagnostics& diagnostics,
                                              const std::optional<std::string>& value,
                                              const OptionalFile& file, OptionalLine line,
                                              std::string_view label) {
    if (!value) {
        push_error(diagnostics, DiagnosticCode::invalid_locale, file, line,
                   fmt::format("{} must be a string, a locale such as `de-DE`", label));
        return std::nullopt;
    }
    // As with the timezone, the lookup result supplies the error message and is otherwise dropped;
    // the tag is returned as written.
    auto locale = numbers::find_locale(*value);
    if (!locale) {
        push_error(diagnostics, DiagnosticCode::invalid_locale, file, line,
                   fmt::format("{}: {}", label, locale.error().message));
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> string_field(Diagnostics& diagnostics, const OptionalFile& file,
                                        const Given<std::string>& value, std::string_view key) {
    // Three outcomes: an absent key gives none without an error, a string gives its text, and
    // another kind gives none with an error. The return value alone doesn't tell the first from
    // the last.
    if (!value) return std::nullopt;
    if (value->value) return *value->value;
    push_error(diagnostics, DiagnosticCode::invalid_field, file, known_line(value->line),
               fmt::format("`{}` must be a string", key));
    return std::nullopt;
}

}  // namespace kiv
