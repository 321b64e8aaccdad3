#pragma once
// SQL comments as the statement splitter sees them: `--` line comments and nesting block comments.

#include <cstddef>
#include <string_view>

namespace kiv {

struct CommentEnd {
    std::size_t end = 0;  // the byte just after the comment, or the text's size
    bool closed = false;
};

// The end of the block comment whose `/*` starts at `pos`. Block comments nest, and both bytes
// of a `/*` or `*/` pair are taken together, so `/*/` opens a comment and closes nothing.
CommentEnd skip_block_comment(std::string_view text, std::size_t pos);

}  // namespace kiv
