/*
 * Checks a JSON options map against a plugin's declared fields and gathers readable messages
 * instead of stopping at the first problem. One pass over the map finds keys that match no field;
 * a second, over the fields, asks for a predicate such as "is required" or "must be a whole number
 * from 1 to 10" and puts the field's name in front. Helpers supply the pieces of that sentence, so
 * their wording has to keep fitting together.
 */
#include "kiv-protocol/src/options/option_validation.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lib/text/utf8.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

// Each phrase follows "must be ". `any` has none because type_accepts takes every value for it and
// it has no bounds, so its wording isn't asked for.
std::string_view type_word(OptionType type) {
    switch (type) {
        case OptionType::string:
            return "a string";
        case OptionType::char_:
            return "a single character";
        case OptionType::boolean:
            return "true or false";
        case OptionType::integer:
            return "a whole number";
        case OptionType::number:
            return "a number";
        case OptionType::strings:
            return "a string or a list of strings";
        case OptionType::list:
            return "a list";
        case OptionType::map:
            return "a map";
        case OptionType::any:
            return "";
    }
    return "";
}

bool has_bounds(OptionType type) { return type == OptionType::integer || type == OptionType::number; }

bool type_accepts(OptionType type, const Json& value) {
    switch (type) {
        case OptionType::string:
            return value.is_string();
        case OptionType::char_:
            // Counts code points, not bytes, so `é` as one code point passes, while an empty
            // string or a letter plus a combining mark fails.
            return value.is_string() && text::decode_utf8(value.get_ref<const std::string&>()).size() == 1;
        case OptionType::boolean:
            return value.is_boolean();
        case OptionType::integer:
            // Goes by how the JSON number is stored: 3 passes, 3.0 doesn't.
            return value.is_number_integer();
        case OptionType::number:
            return value.is_number();
        case OptionType::strings:
            if (value.is_string()) return true;
            if (!value.is_array()) return false;
            for (const Json& element : value) {
                if (!element.is_string()) return false;
            }
            return true;
        case OptionType::list:
            return value.is_array();
        case OptionType::map:
            return value.is_object();
        case OptionType::any:
            return true;
    }
    return false;
}

bool within_bounds(const OptionField& field, const Json& value) {
    // field_problem calls this after the type check, because get<double> throws on a string, for
    // example. Both ends are inclusive.
    double number = value.get<double>();
    if (field.min && !(*field.min <= number)) return false;
    if (field.max && !(number <= *field.max)) return false;
    return true;
}

std::string range_suffix(const OptionField& field) {
    if (!has_bounds(field.type)) return "";
    if (field.min && field.max)
        return fmt::format(" from {} to {}", bound_text(*field.min), bound_text(*field.max));
    if (field.min) return fmt::format(" of at least {}", bound_text(*field.min));
    if (field.max) return fmt::format(" of at most {}", bound_text(*field.max));
    return "";
}

bool has_control_character(std::string_view text) {
    for (char32_t c : text::decode_utf8(text)) {
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    }
    return false;
}

std::string choices_text(const std::vector<std::string>& choices) {
    std::vector<std::string> written;
    for (const std::string& choice : choices) {
        // A choice with a control character is written as a JSON string, so a line break shows as
        // `\n` and doesn't split the message.
        written.push_back(has_control_character(choice) ? Json(choice).dump() : "`" + choice + "`");
    }
    if (written.size() == 2) return written[0] + " or " + written[1];
    return "one of " + fmt::format("{}", fmt::join(written, ", "));
}

bool is_template_text(const Json& value) {
    if (!value.is_string()) return false;
    const std::string& text = value.get_ref<const std::string&>();
    return text.find("{{") != std::string::npos || text.find("{%") != std::string::npos;
}

// The predicate for one declared field, or none when its value is acceptable.
std::optional<std::string> field_problem(const OptionField& field, const Json& options) {
    // Options that aren't a map act like an empty one: each required field is reported. A null
    // value counts as missing too.
    auto found = options.is_object() ? options.find(field.name) : options.end();
    if (found == options.end() || found->is_null()) {
        if (field.required) return "is required";
        return std::nullopt;
    }
    const Json& value = *found;
    // Comes before the type, range and choice checks, so `{{ n }}` is accepted even for an integer
    // field.
    if (is_template_text(value)) return std::nullopt;
    bool typed = type_accepts(field.type, value);
    if (!typed || (has_bounds(field.type) && !within_bounds(field, value))) {
        return fmt::format("must be {}{}", type_word(field.type), range_suffix(field));
    }
    if (!field.choices.empty() && value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        for (const std::string& choice : field.choices) {
            if (choice == text) return std::nullopt;
        }
        return "must be " + choices_text(field.choices);
    }
    return std::nullopt;
}

}  // namespace

std::string bound_text(double bound) {
    if (std::isfinite(bound) && std::trunc(bound) == bound) {
        constexpr double limit = 9223372036854775808.0;  // 2^63
        // 2^63 itself is one past the largest int64, hence `>=`, while -2^63 fits, hence `<`
        // below. Casting a double outside the range would be undefined behaviour, so 1e300 is
        // written as 9223372036854775807.
        if (bound >= limit) return std::to_string(std::numeric_limits<std::int64_t>::max());
        if (bound < -limit) return std::to_string(std::numeric_limits<std::int64_t>::min());
        return std::to_string(static_cast<std::int64_t>(bound));
    }
    // Whole values have mostly returned by now, leaving fractions, infinities and NaN. Without a
    // precision, to_chars writes the shortest digits that read back the same, and the tiniest
    // fractions need well over 300 characters in fixed notation.
    char buffer[512];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, bound, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

std::vector<std::string> validate_options(PluginKind kind, std::string_view plugin_name,
                                          const std::vector<OptionField>& fields, const Json& options) {
    std::vector<std::string> messages;
    std::string_view kind_word = plugin_kind_text(kind);
    std::vector<std::string_view> names;
    for (const OptionField& field : fields) names.push_back(field.name);
    if (options.is_object()) {
        for (const auto& [key, value] : options.items()) {
            // With no fields there is no list of expected names to offer, so the message gets its
            // own wording. The loop over the fields then has nothing to do.
            if (fields.empty()) {
                messages.push_back(
                    fmt::format("the `{}` {} takes no options, but got `{}`; check the key's spelling",
                                plugin_name, kind_word, key));
                continue;
            }
            bool known = false;
            for (std::string_view name : names) known = known || name == key;
            if (!known) {
                messages.push_back(fmt::format("unknown option `{}` for {} `{}`; expected one of {}", key,
                                               kind_word, plugin_name, fmt::join(names, ", ")));
            }
        }
    }
    for (const OptionField& field : fields) {
        if (auto problem = field_problem(field, options)) {
            messages.push_back(fmt::format("`{}` {}", field.name, *problem));
        }
    }
    return messages;
}

}  // namespace kiv
