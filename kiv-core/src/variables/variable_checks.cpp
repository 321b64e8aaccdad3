/*
 * Checks a variable's declaration on its own and a value against its declaration.
 * `check_variable_declaration` collects all its messages, while `check_variable_value` returns at
 * the first failure, so its later steps can build on the earlier ones. Both reach the regex
 * through `compile_pattern`, so a pattern is judged in the same anchored form in which it is later
 * matched.
 */
#include "kiv-core/src/variables/variable_checks.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/config/var_schema.h"
#include "kiv-core/src/dates/parse.h"
#include "kiv-core/src/variables/json_equality.h"
#include "lib/regex/regex.h"
#include "lib/text/utf8.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

// The declared pattern must match the whole text.
std::expected<regex::Regex, std::string> compile_pattern(std::string_view pattern) {
    // The group holds the alternatives together: `a|b` becomes `^(?:a|b)$`, while a bare `^a|b$`
    // would also accept `ax`.
    return regex::Regex::compile(fmt::format("^(?:{})$", pattern));
}

bool is_calendar_date(const Json& value) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    // The length is tested apart from the parse: a date must fill exactly ten bytes, as
    // `2026-05-01` does.
    return text.size() == 10 && dates::parse_ymd_date(text).has_value();
}

bool fits_type(const Definition& definition, const Json& value) {
    switch (definition.type) {
        case VariableType::string:
            return value.is_string();
        case VariableType::integer:
            // Goes by how the number is stored: 5 fits and 5.0 doesn't, while the type `number`
            // below takes both.
            return value.is_number_integer();
        case VariableType::number:
            return value.is_number();
        case VariableType::boolean:
            return value.is_boolean();
        case VariableType::date:
            return is_calendar_date(value);
        case VariableType::array:
            return value.is_array();
        case VariableType::object:
            return value.is_object();
        case VariableType::enum_:
            // An enum value may be of any kind but null; membership is left to `is_allowed`. With
            // no list or an empty one, nothing fits.
            return !value.is_null() && definition.allowed.has_value() && !definition.allowed->empty();
    }
    return false;
}

bool is_allowed(const std::vector<Json>& allowed, const Json& value) {
    return std::ranges::any_of(allowed, [&](const Json& entry) { return same_json_value(entry, value); });
}

// Values are valid UTF-8 (read from YAML or from the command line), so every byte that
// continues no sequence starts a character.
std::size_t character_count(std::string_view text) {
    // Counts code points, not bytes: `é` stored as the two bytes C3 A9 counts once.
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return !text::is_utf8_continuation(c); }));
}

// A pattern that doesn't compile, or that gives up at its limits, matches nothing.
bool matches_pattern(std::string_view pattern, std::string_view text) {
    const auto compiled = compile_pattern(pattern);
    return compiled && compiled->search(text, regex::MatchLimits{}) == regex::Outcome::matched;
}

}  // namespace

std::vector<std::string> check_variable_declaration(const Definition& definition, std::string_view name) {
    std::vector<std::string> messages;
    if (definition.type != VariableType::string) {
        const auto only_for_strings = [&](std::string_view field) {
            messages.push_back(fmt::format("variable `{}`: `{}` applies only to type string", name, field));
        };
        if (definition.pattern) only_for_strings("pattern");
        if (definition.max_length) only_for_strings("max_length");
    }
    if (definition.pattern) {
        // Compiled whatever the type, so an integer variable with a broken pattern gets both
        // messages about it.
        if (auto compiled = compile_pattern(*definition.pattern); !compiled) {
            messages.push_back(fmt::format("variable `{}`: invalid `pattern`: {}", name, compiled.error()));
        }
    }
    return messages;
}

std::optional<std::string> check_variable_value(const Definition& definition, std::string_view name,
                                                const Json& value) {
    if (!fits_type(definition, value)) {
        return fmt::format("variable `{}` must have type {}", name, variable_type_text(definition.type));
    }
    // A list of allowed values binds every type that declares one, not only enums.
    if (definition.allowed && !is_allowed(*definition.allowed, value)) {
        return fmt::format("variable `{}` is not one of its allowed values", name);
    }
    // Length and pattern go by the value's kind, not the declared type, so dates and enum texts
    // pass through them as well.
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    // A text of exactly `max_length` characters passes.
    if (definition.max_length && character_count(text) > *definition.max_length) {
        return fmt::format("variable `{}` is longer than its max_length of {}", name, *definition.max_length);
    }
    if (definition.pattern && !matches_pattern(*definition.pattern, text)) {
        return fmt::format("variable `{}` does not match its pattern `{}`", name, *definition.pattern);
    }
    return std::nullopt;
}

}  // namespace kiv
