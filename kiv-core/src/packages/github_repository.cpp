/*
 * Checks the `owner/repo` form by splitting at the first slash and testing both halves alike.
 */
#include "kiv-core/src/packages/github_repository.h"

#include <algorithm>

#include "lib/text/ascii.h"

namespace kiv {

namespace {

bool is_repository_part(std::string_view part) {
    if (part.empty() || part == "." || part == "..") return false;
    return std::ranges::all_of(part, [](char c) {
        return text::is_ascii_letter(c) || text::is_ascii_digit(c) || c == '_' || c == '.' || c == '-';
    });
}

}  // namespace

bool is_github_repository(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return false;
    // A second slash lands in the right half, where it isn't an allowed character: `a/b/c` is
    // refused for `b/c`.
    return is_repository_part(text.substr(0, slash)) && is_repository_part(text.substr(slash + 1));
}

}  // namespace kiv
