#include "kiv-core/src/preflight/template_tags.h"

#include <algorithm>

namespace kiv {

std::uint64_t LineCounter::line_at(std::size_t position) {
    position = std::min(position, text_.size());
    const auto line_feeds_between = [&](std::size_t from, std::size_t to) {
        return static_cast<std::uint64_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(from),
                                                     text_.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
    };
    if (position > counted_to_) {
        line_feeds_ += line_feeds_between(counted_to_, position);
    } else {
        line_feeds_ -= line_feeds_between(position, counted_to_);
    }
    counted_to_ = position;
    return line_feeds_ + 1;
}

// Cut by hand rather than with `(?s)\{\{.*?\}\}|\{%.*?%\}`: the result is the same, but a text
// full of unclosed tags stays linear instead of being searched to its end from every opening.
void for_each_tag(std::string_view text,
                  const std::function<void(std::string_view tag, std::size_t offset)>& on_tag) {
    const std::size_t last_expression_close = text.rfind("}}");
    const std::size_t last_statement_close = text.rfind("%}");
    // An opening at `at` has a close after it when the last close of its kind starts past its
    // two bytes.
    const auto closes_after = [](std::size_t last_close, std::size_t at) {
        return last_close != std::string_view::npos && last_close >= at + 2;
    };
    std::size_t at = 0;
    while (at + 1 < text.size()) {
        const std::size_t open = text.find('{', at);
        if (open == std::string_view::npos || open + 1 >= text.size()) return;
        const char kind = text[open + 1];
        std::string_view close;
        if (kind == '{' && closes_after(last_expression_close, open)) close = "}}";
        if (kind == '%' && closes_after(last_statement_close, open)) close = "%}";
        if (close.empty()) {
            at = open + 1;
            continue;
        }
        const std::size_t end = text.find(close, open + 2) + 2;
        on_tag(text.substr(open, end - open), open);
        at = end;
    }
}

void for_each_match_in_tag(const TagPattern& pattern, std::string_view tag,
                           const std::function<void(const regex::Match& match)>& on_match) {
    if (tag.find(pattern.needle) == std::string_view::npos) return;
    pattern.regex.for_each_match(tag, on_match);
}

void for_each_tag_match(std::string_view text, const TagPattern& pattern,
                        const std::function<void(const regex::Match& match, std::size_t offset)>& on_match) {
    for_each_tag(text, [&](std::string_view tag, std::size_t offset) {
        for_each_match_in_tag(pattern, tag, [&](const regex::Match& match) { on_match(match, offset); });
    });
}

}  // namespace kiv
