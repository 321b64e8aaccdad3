/*
 * Decides what a scalar's text means and builds the node for it. Plain text goes through tests in
 * a fixed order: null, boolean, integer, float, non-finite spelling; whatever passes none of them
 * becomes a string. The number converters don't check spelling themselves and count on the
 * matching test having accepted the text first. The node keeps its source text beside the value,
 * whatever kind is chosen.
 */
#include "lib/yaml/scalar.h"

#include "lib/text/ascii.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace yaml {
namespace {

bool is_null_text(std::string_view text) {
    return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

std::string_view without_sign(std::string_view text) {
    return !text.empty() && (text[0] == '-' || text[0] == '+') ? text.substr(1) : text;
}

bool is_integer_text(std::string_view text) {
    const std::string_view digits = without_sign(text);
    // A lone sign leaves nothing and is refused. `0` passes but `007` doesn't, and since it has
    // neither point nor exponent it ends up a string.
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
    for (char c : digits) {
        if (!text::is_ascii_digit(c)) return false;
    }
    return true;
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?, with a point or an exponent.
bool is_float_text(std::string_view text) {
    std::string_view rest = without_sign(text);
    std::size_t at = 0;
    std::size_t whole = 0;
    while (at < rest.size() && text::is_ascii_digit(rest[at])) ++at, ++whole;
    bool point = false;
    std::size_t fraction = 0;
    if (at < rest.size() && rest[at] == '.') {
        point = true;
        ++at;
        while (at < rest.size() && text::is_ascii_digit(rest[at])) ++at, ++fraction;
    }
    // A point needs a digit on at least one side: `5.` and `.5` pass, `.` and `-.e3` don't.
    if (whole == 0 && fraction == 0) return false;
    bool exponent = false;
    if (at < rest.size() && (rest[at] == 'e' || rest[at] == 'E')) {
        ++at;
        if (at < rest.size() && (rest[at] == '-' || rest[at] == '+')) ++at;
        std::size_t digits = 0;
        while (at < rest.size() && text::is_ascii_digit(rest[at])) ++at, ++digits;
        if (digits == 0) return false;
        exponent = true;
    }
    // Both halves matter: `1.4.0` stops at its second point with text left over, while `007` is
    // consumed whole but shows neither point nor exponent.
    return at == rest.size() && (point || exponent);
}

bool is_spelling(std::string_view text, std::string_view lower, std::string_view title,
                 std::string_view upper) {
    return text == lower || text == title || text == upper;
}

// The power of ten of the first significant digit of a number spelled as `is_float_text` or
// `is_integer_text` accept, its exponent counted in (saturated far beyond any double); none for
// a zero.
std::optional<std::int64_t> leading_power(std::string_view text) {
    text = without_sign(text);
    const std::size_t mark = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, mark);
    // Without a point the units digit is the last one, so the point counts as standing at the end.
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return std::nullopt;
    // `250.0` has its point at 3 and its first digit at 0, giving 2; `0.005` has them at 1 and 4,
    // giving -3.
    std::int64_t power = first < point ? static_cast<std::int64_t>(point - first - 1)
                                       : -static_cast<std::int64_t>(first - point);
    if (mark == std::string_view::npos) return power;
    std::string_view exponent = text.substr(mark + 1);
    const bool negative = exponent.starts_with('-');
    if (negative || exponent.starts_with('+')) exponent.remove_prefix(1);
    std::int64_t shift = 0;
    // Capping at every step keeps the product small, so an exponent of any length can't overflow.
    for (char digit : exponent) shift = std::min<std::int64_t>(shift * 10 + (digit - '0'), 1'000'000);
    return power + (negative ? -shift : shift);
}

// Locale-independent; a leading `+` is allowed as in YAML. A number past the double range is
// infinite and one below its smallest step a zero, each with its sign, as YAML 1.2 readers take
// them (`from_chars` leaves the value alone there).
double parse_double(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    double value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc::result_out_of_range)
        return value;
    const bool negative = text.starts_with('-');
    // The written exponent alone can't tell too large from too small, as a long mantissa may
    // outweigh it, so the first significant digit decides: `1e400` gives 400 and infinity,
    // `-1e-400` gives -400 and a negative zero.
    const std::optional<std::int64_t> power = leading_power(text);
    const double magnitude = power && *power > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

Node floating(std::string text, double value) {
    Node node;
    node.kind = Kind::floating;
    node.floating = value;
    node.text = std::move(text);
    return node;
}

Node integer(std::string text) {
    Node node;
    node.text = std::move(text);
    const std::string_view view = node.text;
    // `from_chars` reads a leading `-` but not a `+`, so a plus is stepped over.
    const char* begin = view.data() + (view[0] == '+' ? 1 : 0);
    const char* end = view.data() + view.size();
    if (view[0] == '-') {
        node.kind = Kind::signed_integer;
        if (std::from_chars(begin, end, node.signed_integer).ec == std::errc{}) return node;
    } else {
        node.kind = Kind::unsigned_integer;
        if (std::from_chars(begin, end, node.unsigned_integer).ec == std::errc{}) return node;
    }
    // Out of 64-bit range: still a number, read as the nearest float.
    const double value = parse_double(node.text);
    // `18446744073709551616`, one past the unsigned range, lands here as about 1.8e19. The new
    // node drops the integer kind set above.
    return floating(std::move(node.text), value);
}

// A non-finite float in the YAML spellings (.inf, .Inf, .INF with an optional sign; .nan, .NaN,
// .NAN), or none.
bool non_finite(std::string_view text, double& value) {
    const std::string_view body = without_sign(text);
    if (is_spelling(body, ".inf", ".Inf", ".INF")) {
        value = text[0] == '-' ? -std::numeric_limits<double>::infinity()
                               : std::numeric_limits<double>::infinity();
        return true;
    }
    // Equal sizes mean no sign was removed: `-.nan` isn't an accepted spelling and stays a string.
    if (body.size() == text.size() && is_spelling(text, ".nan", ".NaN", ".NAN")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    return false;
}

}  // namespace

Node string_scalar(std::string text) {
    Node node;
    node.kind = Kind::string;
    node.text = std::move(text);
    return node;
}

Node resolve_plain_scalar(std::string text) {
    if (is_null_text(text)) {
        Node node;
        node.text = std::move(text);
        return node;
    }
    if (text::equals_ascii_lower(text, "true") || text::equals_ascii_lower(text, "false")) {
        Node node;
        node.kind = Kind::boolean;
        // Letter case no longer matters here; length alone separates the two words.
        node.boolean = text.size() == 4;
        node.text = std::move(text);
        return node;
    }
    // Empty text was already returned as null, so a first character exists. Every number spelling
    // accepted below starts with a digit, a sign or a point, which lets other text skip those
    // tests.
    const char first = text[0];
    if (!text::is_ascii_digit(first) && first != '-' && first != '+' && first != '.') {
        return string_scalar(std::move(text));
    }
    if (is_integer_text(text)) return integer(std::move(text));
    if (is_float_text(text)) {
        const double value = parse_double(text);
        return floating(std::move(text), value);
    }
    if (double value = 0; non_finite(text, value)) return floating(std::move(text), value);
    return string_scalar(std::move(text));
}

}  // namespace yaml
