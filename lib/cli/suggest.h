#pragma once
// The closest known word to a mistyped one, for the "did you mean" tip of usage errors.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The candidate nearest to `word` by edit distance (adjacent swaps count as one edit), when it
// is close enough to be a likely typo; the earliest candidate wins a tie.
std::optional<std::string> closest_word(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace cli
