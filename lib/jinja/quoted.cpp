#include "lib/jinja/quoted.h"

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
    for (unsigned char c : s) {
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
