/*
 * Turns a byte offset into a 1-based line and column by scanning the text from its start, then
 * puts both in front of the message.
 */
#include "lib/sql/error.h"

#include <string>

#include "lib/text/utf8.h"

namespace sql {

SyntaxError syntax_error_at(std::string_view text, std::size_t offset, std::string_view what) {
    // Clamping keeps the scan inside the text; a larger offset becomes the end.
    if (offset > text.size()) offset = text.size();
    SyntaxError error;
    error.offset = offset;
    for (std::size_t i = 0; i < offset; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++error.line;
            error.column = 1;
        } else if (!text::is_utf8_continuation(text[i])) {
            ++error.column;  // counts characters, not UTF-8 continuation bytes
        }
    }
    error.message = "line " + std::to_string(error.line) + ", column " + std::to_string(error.column) + ": " +
                    std::string(what);
    return error;
}

}  // namespace sql
