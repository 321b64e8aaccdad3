#pragma once
// Counts the bytes of comments, which libyaml does not report: they can only stand in the gaps
// between the events' marks, so the gaps are scanned for `#` up to the end of the line.

#include <cstdint>
#include <optional>
#include <string_view>

#include <yaml.h>

#include "lib/yaml/reader.h"

namespace yaml {

class CommentCounter {
  public:
    // A text no longer than the limit cannot hold more comment bytes than the limit, so the
    // scan only runs on texts that are longer.
    void start(std::string_view text, std::uint64_t limit);
    // Scans the gap up to the character index `index` (libyaml counts characters, not bytes).
    std::optional<Error> gap_before(std::size_t index, const yaml_mark_t& mark);
    // Passes over an event's own text.
    void skip_to(std::size_t index);

  private:
    // Moves forward to the character index, counting comment bytes when asked to.
    void advance(std::size_t index, bool count);

    bool enabled_ = false;
    std::string_view text_;
    std::size_t byte_ = 0;
    std::size_t character_ = 0;
    bool in_comment_ = false;
    std::uint64_t bytes_ = 0;
    std::uint64_t limit_ = 0;
};

}  // namespace yaml
