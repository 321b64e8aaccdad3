/*
 * Checks text by decoding each character and comparing its code point with the range its length
 * allows, skipping plain ASCII eight bytes at a time.
 */
#include "lib/arrow/utf8.h"

#include <cstdint>
#include <cstring>

namespace arrow {

bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = p + text.size();
    while (p < end) {
        if (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            // A clear top bit in all eight bytes means eight ASCII characters; the test gives the
            // same answer in either byte order.
            if ((word & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        uint8_t lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int extra;
        uint32_t min, code;
        if ((lead & 0xE0) == 0xC0)
            extra = 1, min = 0x80, code = lead & 0x1F;
        else if ((lead & 0xF0) == 0xE0)
            extra = 2, min = 0x800, code = lead & 0x0F;
        else if ((lead & 0xF8) == 0xF0)
            extra = 3, min = 0x10000, code = lead & 0x07;
        else
            return false;
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        // The minimum refuses overlong forms: C0 80 decodes to 0, below 0x80. Surrogates and codes
        // above 0x10FFFF are refused too.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        p += extra + 1;
    }
    return true;
}

}  // namespace arrow
