/*
 * Decides whether a cron text is acceptable and words the problem when it isn't. Macros are looked
 * up in a fixed table; other texts are split and compiled by the library that later evaluates
 * them.
 */
#include "kiv-core/src/schedules/cron_grammar.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "lib/text/white_space.h"

namespace kiv {

std::optional<std::string_view> cron_macro_expression(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> macros{{
        {"@yearly", "0 0 1 1 *"},
        {"@annually", "0 0 1 1 *"},
        {"@monthly", "0 0 1 * *"},
        {"@weekly", "0 0 * * 0"},
        {"@daily", "0 0 * * *"},
        {"@midnight", "0 0 * * *"},
        {"@hourly", "0 * * * *"},
    }};
    // The comparison is exact, so "@Daily" finds nothing and validate_cron calls it an unknown
    // macro. The views returned point to string literals and stay valid after the call.
    for (const auto& [name, expression] : macros) {
        if (text == name) return expression;
    }
    return std::nullopt;
}

std::optional<std::string> validate_cron(std::string_view expression) {
    const std::string_view trimmed = text::trim_white_space(expression);
    const auto problem = [&](std::string_view what) {
        return fmt::format("invalid cron `{}`: {}", trimmed, what);
    };
    if (trimmed.starts_with('@')) {
        if (cron_macro_expression(trimmed)) return std::nullopt;
        return problem("unknown macro");
    }
    // Fields are counted before compiling so that a wrong count gets a message listing the five
    // expected: `0 6 * *` reports "found 4".
    const std::size_t fields = recur::split_cron_fields(trimmed).size();
    if (fields != 5) {
        return problem(
            fmt::format("expected 5 fields (minute hour day-of-month month day-of-week), found {}", fields));
    }
    // The compiled form is dropped; only its success or its error message matters here.
    const auto compiled = recur::compile_cron(trimmed, recur::CronDays::MatchBoth);
    if (!compiled) return problem(compiled.error().message);
    return std::nullopt;
}

std::expected<std::uint32_t, std::string> lookup_cron_name(const recur::CronField& field,
                                                           std::string_view value) {
    auto number = recur::read_cron_value(field, value);
    if (!number) return std::unexpected(number.error().message);
    return *number;
}

}  // namespace kiv
