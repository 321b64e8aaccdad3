/*
 * Walks the text once, forward only, turning libyaml's character indexes into byte positions while
 * adding up comment bytes. For each event the caller passes the gap before it to `gap_before` and
 * then its own span to `skip_to`, so a `#` inside a scalar is not counted.
 */
#include "lib/yaml/comments.h"

#include <fmt/format.h>

#include "lib/text/utf8.h"

namespace yaml {

void CommentCounter::start(std::string_view text, std::uint64_t limit) {
    enabled_ = text.size() > limit;
    text_ = text;
    limit_ = limit;
}

void CommentCounter::advance(std::size_t index, bool count) {
    while (character_ < index && byte_ < text_.size()) {
        const char c = text_[byte_];
        if (c == '\n') in_comment_ = false;
        if (count && c == '#') in_comment_ = true;
        // The `#` counts and the line break doesn't: `# ab` adds 4 bytes.
        if (count && in_comment_) ++bytes_;
        ++byte_;
        // A character ends where the next one starts: at a byte that is not a continuation.
        if (byte_ >= text_.size() || !text::is_utf8_continuation(text_[byte_])) {
            ++character_;
        }
    }
    if (!count) in_comment_ = false;
}

std::optional<Error> CommentCounter::gap_before(std::size_t index, const yaml_mark_t& mark) {
    if (!enabled_) return std::nullopt;
    advance(index, true);
    if (bytes_ <= limit_) return std::nullopt;
    return Error{fmt::format("the text has more than {} bytes of comments", limit_), mark.line + 1,
                 mark.column + 1};
}

void CommentCounter::skip_to(std::size_t index) {
    if (enabled_) advance(index, false);
}

}  // namespace yaml
