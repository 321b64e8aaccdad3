#include "lib/cli/values.h"

#include <limits>

#include <fmt/format.h>

namespace cli {
namespace {

constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();

std::string range_text(const NumberRange& range) {
    std::uint64_t low = 0;
    if (range.lower.kind == BoundKind::included) low = range.lower.value;
    if (range.lower.kind == BoundKind::excluded)
        low = range.lower.value == max_u64 ? max_u64 : range.lower.value + 1;
    switch (range.upper.kind) {
        case BoundKind::included:
            return fmt::format("{}..={}", low, range.upper.value);
        case BoundKind::excluded:
            return fmt::format("{}..{}", low, range.upper.value);
        case BoundKind::none:
            break;
    }
    return fmt::format("{}..{}", low, max_u64);
}

bool in_range(const NumberRange& range, std::uint64_t n) {
    if (range.lower.kind == BoundKind::included && n < range.lower.value) return false;
    if (range.lower.kind == BoundKind::excluded && n <= range.lower.value) return false;
    if (range.upper.kind == BoundKind::included && n > range.upper.value) return false;
    if (range.upper.kind == BoundKind::excluded && n >= range.upper.value) return false;
    return true;
}

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not valid.
std::size_t utf8_sequence_length(std::string_view s) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) return 1;
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4;
        cp = b0 & 0x07;
    } else
        return 0;
    if (s.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    const bool overlong = (n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

std::uint32_t decode_at(std::string_view s, std::size_t n) {
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])); };
    if (n == 1) return b(0);
    if (n == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if (n == 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

bool is_unicode_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

}  // namespace

std::expected<std::uint64_t, std::string> parse_ranged_number(const NumberRange& range,
                                                              std::string_view text) {
    if (text.empty()) return std::unexpected<std::string>("cannot parse integer from empty string");
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::unexpected<std::string>("invalid digit found in string");
    std::uint64_t n = 0;
    bool overflow = false;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::unexpected<std::string>("invalid digit found in string");
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (n > (max_u64 - d) / 10)
            overflow = true;
        else
            n = n * 10 + d;
    }
    if (overflow) return std::unexpected<std::string>("number too large to fit in target type");
    if (!in_range(range, n)) return std::unexpected(fmt::format("{} is not in {}", n, range_text(range)));
    return n;
}

ValueCheck ranged_number_check(NumberRange range) {
    return [range](std::string_view text) -> std::optional<std::string> {
        auto n = parse_ranged_number(range, text);
        if (!n) return n.error();
        return std::nullopt;
    };
}

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t n = utf8_sequence_length(text);
        if (n == 0) return false;
        text.remove_prefix(n);
    }
    return true;
}

std::string to_utf8_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t n = utf8_sequence_length(text);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
            continue;
        }
        out.append(text.substr(0, n));
        text.remove_prefix(n);
    }
    return out;
}

std::string_view trim_unicode_space(std::string_view text) {
    while (!text.empty()) {
        const std::size_t n = utf8_sequence_length(text);
        if (n == 0 || !is_unicode_space(decode_at(text, n))) break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        // Step back to the start of the last sequence.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
               text.size() - start < 4)
            --start;
        const std::string_view last = text.substr(start);
        const std::size_t n = utf8_sequence_length(last);
        if (n != last.size() || !is_unicode_space(decode_at(last, n))) break;
        text.remove_suffix(last.size());
    }
    return text;
}

}  // namespace cli
