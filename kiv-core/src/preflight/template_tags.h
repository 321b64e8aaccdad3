#pragma once
// The scanners' common ground: a template text cut into its tags, each tag searched on its own
// with a scanner's pattern, and positions turned into lines.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "lib/regex/regex.h"

namespace kiv {

// The line of a position, counting on from the previous position asked about: positions met
// mostly in increasing order cost one pass over the text.
class LineCounter {
  public:
    explicit LineCounter(std::string_view text) : text_(text) {}
    std::uint64_t line_at(std::size_t position);

  private:
    std::string_view text_;
    std::size_t counted_to_ = 0;
    std::uint64_t line_feeds_ = 0;
};

// The shortest text from `{{` to the next `}}`, or from `{%` to the next `%}`, across lines,
// left to right without overlap; text between tags is skipped. `on_tag` gets each tag's offset.
void for_each_tag(std::string_view text,
                  const std::function<void(std::string_view tag, std::size_t offset)>& on_tag);

// A scanner's pattern with a text that every match of it holds: most tags lack it, and those are
// passed over without a search.
struct TagPattern {
    regex::Regex regex;
    std::string_view needle;  // empty: every tag is searched
};

// Every match of `pattern` in `tag` alone.
void for_each_match_in_tag(const TagPattern& pattern, std::string_view tag,
                           const std::function<void(const regex::Match& match)>& on_match);

// Every match of `pattern` in every tag, searched in the tag alone; `offset` is the tag's
// offset in the text, which the match's spans are relative to.
void for_each_tag_match(std::string_view text, const TagPattern& pattern,
                        const std::function<void(const regex::Match& match, std::size_t offset)>& on_match);

}  // namespace kiv
