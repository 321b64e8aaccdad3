/*
 * Appends a string between double quotes, byte by byte. Both modes share the short escapes and the
 * two-digit hex form. Bytes from 0x80 up are decoded into characters in json mode, and copied as
 * they stand in debug mode.
 */
#include "lib/jinja/quoted.h"

#include "lib/jinja/unicode.h"

namespace jinja {

namespace {

bool needs_hex(unsigned char c, Quoting mode) {
    if (c < 0x20) return true;
    if (mode == Quoting::debug) return c == 0x7f;
    return c == '<' || c == '>' || c == '&' || c == '\'';
}

}  // namespace

void write_quoted(std::string& out, std::string_view s, Quoting mode) {
    static constexpr char hex[] = "0123456789abcdef";
    bool json = mode == Quoting::json;
    out += '"';
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (json && c >= 0x80) {
            // As Python's json: every character outside ASCII as \uXXXX, in UTF-16.
            std::size_t next = i;
            char32_t cp = next_code_point(s, next);
            // The loop's `++i` still follows, so `i` stops on the character's last byte.
            i = next - 1;
            auto unit = [&](std::uint32_t u) {
                out += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4) out += hex[(u >> shift) & 15];
            };
            if (cp >= 0x10000) {
                unit(0xD800 + ((cp - 0x10000) >> 10));
                unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                unit(cp);
            }
            continue;
        }
        // `continue` here moves on to the next byte, while `break` leads to the hex check below.
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\b':
                if (json) {
                    out += "\\b";
                    continue;
                }
                break;
            case '\f':
                if (json) {
                    out += "\\f";
                    continue;
                }
                break;
            default:
                break;
        }
        if (!needs_hex(c, mode)) {
            out += static_cast<char>(c);
            continue;
        }
        out += json ? "\\u00" : "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    out += '"';
}

}  // namespace jinja
