/*
 * Turns a text into a JSON value by trying readers in turn: fixed words, integer, float, then YAML
 * for quoted or bracketed text. Each reader returns nothing for a text it refuses, which passes
 * the text on to the next, and the first that accepts it decides the type. Recognition works on
 * the trimmed text, but the fallback returns the original with its white space.
 */
#include "kiv-core/src/variables/var_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/node.h"
#include "lib/text/white_space.h"
#include "lib/yaml/reader.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool one_of(std::string_view t, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), t) != words.end();
}

std::optional<Json> integer_of(std::string_view t) {
    std::string_view digits = t;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) return std::nullopt;
    // `007` stays text, since `looks_like_float` refuses a zero followed by a digit as well; `0`
    // and `-0` pass.
    if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
    // from_chars takes no '+'; a '-' it reads itself, with the range check.
    std::string_view number = t.front() == '+' ? digits : t;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A number outside the 64-bit range, such as 9223372036854775808, is refused here and by
    // `float_of` too, as it has no point or exponent, so it ends as text.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return Json(value);
}

bool looks_like_float(std::string_view t) {
    // Skips every leading sign; `min` turns "not found" into the text's length, because `substr`
    // throws beyond it. Surplus signs, as in `++1.5`, are left for `float_of` to refuse.
    std::string_view d = t.substr(std::min(t.find_first_not_of("+-"), t.size()));
    if (d.empty()) return false;
    auto allowed = [](char c) {
        return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
    };
    if (!std::all_of(d.begin(), d.end(), allowed)) return false;
    if (!is_digit(d.front()) && d.front() != '.') return false;
    if (std::count(d.begin(), d.end(), '.') > 1) return false;
    if (d.size() > 1 && d[0] == '0' && is_digit(d[1])) return false;
    return d.find_first_of(".eE") != std::string_view::npos;
}

std::optional<Json> float_of(std::string_view t) {
    if (!looks_like_float(t)) return std::nullopt;
    // One sign at most, as a number reads; from_chars takes no '+'.
    std::string_view number = t.front() == '+' ? t.substr(1) : t;
    // Without the second test `+-1.5` would lose its plus and be read as -1.5. `number` can't be
    // empty, since `looks_like_float` demands a character after the signs.
    if (number.front() == '+' || (number.front() == '-' && t.front() == '+')) return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Refuses a partly read text such as `1.5e`, where reading stops before the `e`, and an
    // overflowing one such as `1e999`.
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return Json(value);
}

// Looks at the two ends only, so `[a] and [b]` passes too; whether the inside is well formed is
// for the YAML parser to decide.
bool wrapped(std::string_view t) {
    if (t.size() < 2) return false;
    const char first = t.front();
    const char last = t.back();
    return (first == '"' && last == '"') || (first == '\'' && last == '\'') ||
           (first == '[' && last == ']') || (first == '{' && last == '}');
}

// A value from the command line may come from an outside caller: small bounds keep alias
// expansion, nesting and sheer size from exhausting memory or the stack.
constexpr std::size_t max_yaml_bytes = 1u << 20;
constexpr yaml::Limits var_yaml_limits{
    .depth = 32,
    .nodes = 100'000,
    .events = 200'000,
    .scalar_bytes = max_yaml_bytes,
    .comment_bytes = max_yaml_bytes,
    .merge_keys = 100,
    .anchors = 100,
    .aliases = 100,
    .replayed_events = 10'000,
    .expansion_nesting = 8,
};

std::optional<Json> yaml_of(std::string_view t) {
    if (!wrapped(t) || t.size() > max_yaml_bytes) return std::nullopt;
    auto node = yaml::parse(t, var_yaml_limits);
    if (!node) return std::nullopt;
    return node_to_json(*node);
}

}  // namespace

Json parse_var_value(std::string_view text) {
    const std::string_view t = text::trim_white_space(text);
    // Text made only of white space becomes the empty string, unlike other text, which keeps its
    // surrounding blanks.
    if (t.empty()) return Json("");
    if (one_of(t, {"~", "null", "Null", "NULL"})) return Json(nullptr);
    if (one_of(t, {"true", "True", "TRUE"})) return Json(true);
    if (one_of(t, {"false", "False", "FALSE"})) return Json(false);
    if (auto integer = integer_of(t)) return *integer;
    if (auto number = float_of(t)) return *number;
    if (auto value = yaml_of(t)) return *value;
    return Json(std::string(text));
}

}  // namespace kiv
