/*
 * Scores each candidate against the mistyped word by edit distance and keeps the lowest score that
 * stays within a limit based on word length.
 */
#include "lib/cli/suggest.h"

#include <algorithm>

namespace cli {
namespace {

// d[i][j] is the fewest edits that turn the first i bytes of a into the first j bytes of b, so row
// and column 0 are pure insertions or deletions.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Swapped neighbours cost one edit instead of two, which puts "rnu" at distance 1 from
            // "run".
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

}  // namespace

std::optional<std::string> closest_word(std::string_view word, const std::vector<std::string>& candidates) {
    std::optional<std::string> best;
    std::size_t best_distance = 0;
    for (const auto& candidate : candidates) {
        const std::size_t distance = edit_distance(word, candidate);
        // A third of the longer word may be wrong, at least one letter and at most three.
        const std::size_t allowed =
            std::clamp<std::size_t>(std::max(word.size(), candidate.size()) / 3, 1, 3);
        // The second test drops a candidate that would be replaced whole: "x" is within the limit
        // of 1 from "y" but shares nothing with it.
        if (distance > allowed || distance >= candidate.size()) continue;
        if (!best || distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace cli
