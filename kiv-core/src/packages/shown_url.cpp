#include "kiv-core/src/packages/shown_url.h"

namespace kiv {

namespace {

// Where the authority of an address starting at `from` ends: at a path, a query, a fragment, or
// anything that can't stand in an address (a blank, a quote) as messages surround it.
std::size_t authority_end(std::string_view text, std::size_t from) {
    const std::size_t end = text.find_first_of("/?#\\ \t\r\n'\"<>`", from);
    return end == std::string_view::npos ? text.size() : end;
}

}  // namespace

std::string shown_url(std::string_view text) {
    std::string shown;
    std::size_t done = 0;
    for (std::size_t scheme = text.find("://"); scheme != std::string_view::npos;
         scheme = text.find("://", scheme + 3)) {
        const std::size_t start = scheme + 3;
        const std::size_t end = authority_end(text, start);
        // The last `@` of the authority ends the user information; a password may hold an `@`
        // only encoded, but be safe with a raw one too.
        const std::size_t at = text.substr(start, end - start).rfind('@');
        if (at == std::string_view::npos) continue;
        shown.append(text.substr(done, start - done)).append("***");
        done = start + at;
    }
    shown.append(text.substr(done));
    return shown;
}

}  // namespace kiv
