/*
 * Converts between UTF-8 bytes and code points and trims white space from decoded text.
 * `decode_utf8` and `is_valid_utf8` apply the same rules in separate code: no overlong forms, no
 * surrogates, nothing above 0x10FFFF. The first replaces what breaks them and the second refuses
 * the text, so a change of rule belongs in both. The trimming functions return views into their
 * argument, which must stay alive.
 */
#include "kiv-protocol/src/wire/unicode_text.h"

#include <unicode/uchar.h>

namespace kiv {

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    // Each code point uses up at least one byte, so this is an upper bound and the string does not
    // grow again.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        int length = byte < 0x80           ? 1
                     : (byte >> 5) == 0x6  ? 2
                     : (byte >> 4) == 0xE  ? 3
                     : (byte >> 3) == 0x1E ? 4
                                           : 0;
        char32_t c = length == 1 ? byte : length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
        // Settled before the loop, so a sequence cut off by the end of the text is not read past
        // it. Length 0 marks a byte that cannot start a sequence.
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Indexed by length, the least value that needs that many bytes. The pair C0 AF decodes to
        // 0x2F, below 0x80, and is refused as overlong.
        constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && c >= smallest[length] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (!valid) {
            out += U'\uFFFD';
            // Moves on by one byte, not by the claimed length, so nothing after a broken start is
            // swallowed: E2 82 41 gives U+FFFD twice and then `A`.
            ++i;
            continue;
        }
        out += c;
        i += static_cast<std::size_t>(length);
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        // Keeps the payload bits of the first byte: the mask is 0x1F, 0x0F or 0x07 for one, two or
        // three further bytes.
        std::uint32_t code = c & (0x3F >> extra);
        for (std::size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// Expects a valid scalar value; the range is not checked here. U+20AC takes the three-byte branch
// and becomes E2 82 AC.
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
    // Exact for ASCII; other text makes the string grow.
    out.reserve(text.size());
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

bool is_unicode_white_space(char32_t c) {
    // ICU's property also covers characters outside ASCII, such as U+00A0 and U+3000.
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

std::u32string_view trim_leading_white_space(std::u32string_view text) {
    while (!text.empty() && is_unicode_white_space(text.front())) text.remove_prefix(1);
    return text;
}

std::u32string_view trim_trailing_white_space(std::u32string_view text) {
    while (!text.empty() && is_unicode_white_space(text.back())) text.remove_suffix(1);
    return text;
}

std::u32string_view trim_white_space(std::u32string_view text) {
    return trim_trailing_white_space(trim_leading_white_space(text));
}

}  // namespace kiv
