/*
 * Reads delivery options from two JSON values into a struct that starts out as the caller's
 * defaults. Each option is looked up in the primary value and then in the fallback, and only what
 * is found gets checked and stored, so an absent option keeps its default. The first bad value
 * ends the reading with an error that quotes it as JSON. Durations, written as text or as numbers,
 * pass through seconds in a double before they become saturated nanoseconds.
 */
#include "kiv-protocol/src/delivery/delivery_options.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lib/text/white_space.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

std::optional<Json> present(const Json& options, std::string_view name) {
    // Anything but an object, such as JSON null for options that were not given, counts as holding
    // no options and is no error.
    if (!options.is_object()) return std::nullopt;
    auto found = options.find(name);
    if (found == options.end() || found->is_null()) return std::nullopt;
    return *found;
}

std::optional<Json> take_from(const Json& options, const std::vector<OptionAlias>& aliases,
                              std::string_view name, std::vector<std::string>& warnings) {
    // The current name wins when an old one is set beside it, and then no warning is added. Among
    // several old names, the first in the alias list that has a value is used.
    if (auto value = present(options, name)) return value;
    for (const auto& [old_name, current_name] : aliases) {
        if (current_name != name) continue;
        if (auto value = present(options, old_name)) {
            warnings.push_back(fmt::format("`{}` is deprecated; use `{}`", old_name, current_name));
            return value;
        }
    }
    return std::nullopt;
}

// Trims white space as Unicode defines it.
std::string trim_text(std::string_view text) { return std::string(text::trim_white_space(text)); }

std::optional<std::uint32_t> parse_retries(const Json& value) {
    // The JSON library keeps an integer built from a signed C++ value as signed, so non-negative
    // signed ones are accepted as well. A fraction such as 3.0 is neither and is refused.
    if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
        std::uint64_t number = value.get<std::uint64_t>();
        // Checked before narrowing, as 4294967296 would otherwise become 0 retries.
        if (number > UINT32_MAX) return std::nullopt;
        return static_cast<std::uint32_t>(number);
    }
    if (!value.is_string()) return std::nullopt;
    std::string trimmed = trim_text(value.get_ref<const std::string&>());
    std::string_view text = trimmed;
    // from_chars reads no plus sign, so a single one is dropped: " +3 " gives 3, while "++3" and
    // "-1" are refused.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops at the first character it can't use, so the end is compared as well;
    // otherwise "3x" would pass as 3.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// A decimal made of digits and at most one ".", with at least one digit.
std::optional<double> parse_decimal(std::string_view digits) {
    if (digits.find_first_of("0123456789") == std::string_view::npos) return std::nullopt;
    // The first and the last dot differ only when there are two or more, as in "1.2.3"; without a
    // dot both searches return npos.
    if (digits.find('.') != digits.rfind('.')) return std::nullopt;
    std::string text(digits.starts_with('.') ? "0" : "");
    text.append(digits);
    double number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

std::optional<double> duration_text_seconds(std::string_view written) {
    std::string trimmed = trim_text(written);
    std::string_view text = trimmed;
    // The number ends at the first character that is neither digit nor dot: "1.5 h" splits into
    // 1.5 and "h", giving 5400 s. A sign is not in the set, so "-5s" has an empty number and is
    // refused, and "1e3" fails on the unit "e3".
    std::size_t number_end = text.find_first_not_of("0123456789.");
    if (number_end == std::string_view::npos) number_end = text.size();
    std::optional<double> number = parse_decimal(text.substr(0, number_end));
    if (!number) return std::nullopt;
    std::string unit = trim_text(text.substr(number_end));
    if (unit.empty() || unit == "s") return *number;
    if (unit == "ms") return *number / 1000;
    if (unit == "m") return *number * 60;
    if (unit == "h") return *number * 3600;
    return std::nullopt;
}

}  // namespace

std::chrono::nanoseconds saturating_seconds(double seconds) {
    constexpr auto largest = std::chrono::nanoseconds::max();
    double nanoseconds = std::round(seconds * 1e9);
    // Written as a negation so that NaN, for which each comparison is false, also ends up at the
    // largest duration. The limit rounds up to 2^63 as a double, so whatever is below it fits the
    // cast to 64 bits.
    if (!(nanoseconds < static_cast<double>(largest.count()))) return largest;
    if (nanoseconds <= 0) return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds));
}

std::optional<Json> take_option(const Json& primary, const Json& fallback,
                                const std::vector<OptionAlias>& aliases, std::string_view name,
                                std::vector<std::string>& warnings) {
    // The primary options are searched completely first, so an old name there beats the current
    // name in the fallback. Old names in the fallback then give no warning, as it isn't looked at.
    if (auto value = take_from(primary, aliases, name, warnings)) return value;
    return take_from(fallback, aliases, name, warnings);
}

base::Result<std::chrono::nanoseconds> parse_duration_option(const Json& value) {
    std::optional<double> seconds;
    if (value.is_string()) seconds = duration_text_seconds(value.get_ref<const std::string&>());
    if (value.is_number()) seconds = value.get<double>();
    // A value that is neither text nor number leaves `seconds` unset and fails here with the same
    // message. The message leaves out the option's name, which the caller has to put in front.
    if (!seconds || *seconds < 0 || std::isnan(*seconds)) {
        return base::fail(fmt::format("must be a duration such as `30s`, `5m` or a number of seconds, got {}",
                                      value.dump()));
    }
    return saturating_seconds(*seconds);
}

base::Result<ParsedDeliveryOptions> parse_delivery_options(DeliveryOptions defaults, const Json& primary,
                                                           const Json& fallback,
                                                           const std::vector<OptionAlias>& aliases) {
    // Warnings gather here during the lookups and are returned only on success; an error return
    // drops them.
    ParsedDeliveryOptions parsed{defaults, {}};
    DeliveryOptions& options = parsed.options;
    auto take = [&](std::string_view name) {
        return take_option(primary, fallback, aliases, name, parsed.warnings);
    };

    if (auto value = take("if_exists")) {
        // The match is exact, so "Overwrite" is refused, and a value that isn't a string equals
        // none of the three and reaches the same error.
        if (*value == "overwrite")
            options.if_exists = IfExists::overwrite;
        else if (*value == "error")
            options.if_exists = IfExists::error;
        else if (*value == "number")
            options.if_exists = IfExists::number;
        else
            return base::fail("`if_exists` must be one of `overwrite`, `error`, `number`, got " +
                              value->dump());
    }
    if (auto value = take("atomic")) {
        // Nothing is converted: the text "true" and the number 1 are both refused.
        if (!value->is_boolean()) return base::fail("`atomic` must be true or false, got " + value->dump());
        options.atomic = value->get<bool>();
    }
    if (auto value = take("temp_dir")) {
        if (!value->is_string()) return base::fail("`temp_dir` must be a path, got " + value->dump());
        options.temp_dir = value->get<std::string>();
    }
    if (auto value = take("retries")) {
        std::optional<std::uint32_t> retries = parse_retries(*value);
        if (!retries) return base::fail("`retries` must be a whole number, got " + value->dump());
        options.retries = *retries;
    }
    // Pairs each name with the field it fills, so both time-outs follow the same path.
    for (auto [name, field] :
         {std::pair{"connect_timeout", &options.connect_timeout}, std::pair{"timeout", &options.timeout}}) {
        auto value = take(name);
        if (!value) continue;
        auto duration = parse_duration_option(*value);
        if (!duration) return base::fail(fmt::format("`{}` {}", name, duration.error().message));
        *field = *duration;
    }
    return parsed;
}

namespace {

// A `default_value` of nullopt declares the field without a default, as for `temp_dir`.
OptionField declared_field(std::string name, OptionType type, std::string description,
                           std::optional<Json> default_value) {
    OptionField field;
    field.name = std::move(name);
    field.type = type;
    field.description = std::move(description);
    field.default_ = std::move(default_value);
    return field;
}

}  // namespace

// The defaults and choices are written out again here, so they have to be kept in step with
// DeliveryOptions and with the words parse_delivery_options compares.
std::vector<OptionField> delivery_option_fields() {
    OptionField if_exists = declared_field(
        "if_exists", OptionType::string,
        "when a file is already at the path: `overwrite` it, fail with `error`, or `number` the new one",
        Json("overwrite"));
    return {OptionField::with_choices(std::move(if_exists), {"overwrite", "error", "number"}),
            declared_field("atomic", OptionType::boolean,
                           "upload under a temporary name, then rename, so no half-written file appears",
                           Json(true)),
            declared_field(
                "temp_dir", OptionType::string,
                "where the temporary file goes (on the same server), for receivers that pick up any new file",
                std::nullopt)};
}

}  // namespace kiv
