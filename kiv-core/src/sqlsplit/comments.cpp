/*
 * Finds where SQL comments end, for both the splitting and the classifying of statements. The
 * returned views point into the caller's text, and an unclosed comment reaches to its end.
 */
#include "kiv-core/src/sqlsplit/comments.h"

#include "kiv-core/src/sqlsplit/statements.h"
#include "lib/text/white_space.h"

namespace kiv {

CommentEnd skip_block_comment(std::string_view text, std::size_t pos) {
    std::size_t depth = 1;
    std::size_t p = pos + 2;
    while (p + 1 < text.size()) {
        if (text[p] == '/' && text[p + 1] == '*') {
            ++depth;
            p += 2;
        } else if (text[p] == '*' && text[p + 1] == '/') {
            p += 2;
            if (--depth == 0) return {p, true};
        } else {
            ++p;
        }
    }
    return {text.size(), false};
}

std::string_view strip_leading_comments(std::string_view text) {
    for (;;) {
        text = text::trim_leading_white_space(text);
        if (text.size() < 2) return text;
        if (text.starts_with("--")) {
            std::size_t line_end = text.find('\n');
            if (line_end == std::string_view::npos) return text.substr(text.size());
            // The newline stays and is trimmed in the next round, which may find another comment.
            text.remove_prefix(line_end);
        } else if (text.starts_with("/*")) {
            CommentEnd comment = skip_block_comment(text, 0);
            if (!comment.closed) return text.substr(text.size());
            text.remove_prefix(comment.end);
        } else {
            return text;
        }
    }
}

}  // namespace kiv
