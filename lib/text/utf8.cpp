/*
 * Decodes, validates and encodes UTF-8. decode_utf8_at alone judges whether a multi-byte sequence
 * is well-formed; validation and both lossy decoders step through the text with it, so they agree
 * on what a bad byte is. Encoding runs through append_utf8, one code point at a time.
 */
#include "lib/text/utf8.h"
#include "lib/text/utf8_offset.h"

#include <cstdint>
#include <cstring>

namespace text {
namespace {

// The top bit of each of eight bytes. ASCII bytes have it clear, so one AND tests them all,
// whatever the byte order.
constexpr std::uint64_t high_bits = 0x8080808080808080ull;

// The length of a sequence from its lead byte with the lead's payload bits and the smallest code
// point that needs that length; 0 for a byte that leads no sequence.
struct Lead {
    std::size_t length;
    char32_t bits;
    char32_t minimum;
};

// Looks at the bit pattern only. C0 and F5, for instance, pass here and are refused by the range
// checks in decode_utf8_at.
Lead lead_of(std::uint8_t byte) {
    if (byte < 0x80) return {1, byte, 0};
    if ((byte & 0xE0) == 0xC0) return {2, char32_t(byte & 0x1Fu), 0x80};
    if ((byte & 0xF0) == 0xE0) return {3, char32_t(byte & 0x0Fu), 0x800};
    if ((byte & 0xF8) == 0xF0) return {4, char32_t(byte & 0x07u), 0x10000};
    return {0, 0, 0};
}

// Visits each code point with its bytes; a byte that starts no well-formed sequence is visited
// as U+FFFD with no bytes.
template <typename Visit>
void each_code_point(std::string_view text, Visit visit) {
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t c = 0;
        const std::size_t length = decode_utf8_at(text, at, c);
        if (length == 0) {
            visit(U'\uFFFD', std::string_view());
            // Moves on by one byte, not by the length the lead announced: E2 82 followed by z
            // gives U+FFFD twice and then z.
            ++at;
            continue;
        }
        visit(c, text.substr(at, length));
        at += length;
    }
}

}  // namespace

// `code_point` is written only on success.
std::size_t decode_utf8_at(std::string_view text, std::size_t at, char32_t& code_point) {
    if (at >= text.size()) return 0;
    const Lead lead = lead_of(static_cast<std::uint8_t>(text[at]));
    // The length is checked against the rest of the text first, so the loop below can index
    // without further tests.
    if (lead.length == 0 || lead.length > text.size() - at) return 0;
    char32_t c = lead.bits;
    for (std::size_t i = 1; i < lead.length; ++i) {
        if (!is_utf8_continuation(text[at + i])) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        c = (c << 6) | (static_cast<std::uint8_t>(text[at + i]) & 0x3Fu);
    }
    // The minimum refuses overlong forms: C0 AF decodes to 0x2F, which needs only one byte.
    if (c < lead.minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    code_point = c;
    return lead.length;
}

// Does not check the sequence, and always moves at least one byte, so a loop over a text ends.
std::size_t utf8_character_end(std::string_view text, std::size_t at) {
    std::size_t end = at + 1;
    while (end < text.size() && is_utf8_continuation(text[end])) ++end;
    return end;
}

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        if (text.size() - at >= 8) {
            std::uint64_t word;
            // Copied with memcpy because the position need not be aligned for a 64-bit read.
            std::memcpy(&word, text.data() + at, 8);
            if ((word & high_bits) == 0) {
                at += 8;
                continue;
            }
        }
        // Reached near the end of the text or when the word holds a non-ASCII byte; ASCII bytes
        // before that one are passed singly.
        if (static_cast<std::uint8_t>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        char32_t c = 0;
        const std::size_t length = decode_utf8_at(text, at, c);
        if (length == 0) return at;
        at += length;
    }
    return std::nullopt;
}

bool is_valid_utf8(std::string_view text) { return !first_invalid_utf8(text); }

bool is_utf8_text(std::string_view bytes) {
    return bytes.find('\0') == std::string_view::npos && is_valid_utf8(bytes);
}

std::string_view skip_utf8_bom(std::string_view text) {
    return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    // Enough for any input, as each code point uses up at least one byte.
    out.reserve(text.size());
    each_code_point(text, [&](char32_t c, std::string_view) { out += c; });
    return out;
}

std::string to_utf8_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    each_code_point(text, [&](char32_t, std::string_view bytes) {
        // Empty bytes mark a bad byte; a U+FFFD that was in the text arrives with its own three
        // bytes.
        out.append(bytes.empty() ? std::string_view("\xEF\xBF\xBD") : bytes);
    });
    return out;
}

// Does not check `c`: the result is well-formed only for a code point up to U+10FFFF that is no
// surrogate.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    // A lower bound, exact for ASCII; other characters make the string grow.
    out.reserve(text.size());
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

}  // namespace text
