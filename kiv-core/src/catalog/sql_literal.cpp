/*
 * Writes a text as an SQL literal and builds the equality test that compares a catalogue column
 * with it.
 */
#include "kiv-core/src/catalog/sql_literal.h"

#include <fmt/format.h>

#include "kiv-core/src/query/dialect_policy.h"

namespace kiv {

void push_hex_bytes(std::string& out, std::span<const char> bytes) {
    constexpr char digits[] = "0123456789abcdef";
    for (char c : bytes) {
        // Where char is signed, byte 0xe9 would be negative and give a negative index; as unsigned
        // it splits into 14 and 9, so `e9`.
        const auto byte = static_cast<unsigned char>(c);
        out += digits[byte >> 4];
        out += digits[byte & 0xf];
    }
}

std::string render_string_literal(const DialectPolicy& policy, std::string_view text) {
    if (!policy.hex_literal) {
        std::string out = "'";
        for (char c : text) {
            // `O'Brien` becomes `'O''Brien'`.
            if (c == '\'') out += '\'';
            out += c;
        }
        return out += '\'';
    }
    std::string hex;
    push_hex_bytes(hex, text);
    std::string out;
    std::string_view rest = *policy.hex_literal;
    constexpr std::string_view mark = "{hex}";
    // Fills each mark; the search goes on behind it, so inserted digits aren't searched.
    for (auto at = rest.find(mark); at != std::string_view::npos; at = rest.find(mark)) {
        out.append(rest.substr(0, at)).append(hex);
        rest.remove_prefix(at + mark.size());
    }
    return out.append(rest);
}

std::string catalogue_condition(const DialectPolicy& policy, std::string_view column, std::string_view text) {
    const std::string literal = render_string_literal(policy, text);
    if (policy.identifier_case == IdentifierCase::lower_unless_quoted)
        return fmt::format("{}={}", column, literal);
    // The database lowers both sides, so one folding rule applies to column and text.
    return fmt::format("lower({})=lower({})", column, literal);
}

}  // namespace kiv
