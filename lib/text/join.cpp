/*
 * Joins in two passes, first sizing the result, then appending.
 */
#include "lib/text/join.h"

namespace text {

std::string joined(std::span<const std::string> texts, std::string_view separator) {
    std::size_t size = 0;
    // Counts one separator too many, which only reserves a little more.
    for (const std::string& text : texts) size += text.size() + separator.size();
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += separator;
        out += texts[i];
    }
    return out;
}

}  // namespace text
