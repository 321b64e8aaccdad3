/*
 * Finds a key's line by comparing text, without parsing YAML: each line loses its leading white
 * space and list markers and must then begin with the key and a colon. The first line that looks
 * like this wins, at whatever depth.
 */
#include "kiv-core/src/load/key_line.h"

#include "lib/text/white_space.h"

namespace kiv {
namespace {

// Gives what follows the key. A bare key is matched as a prefix only: for `tags`, the line
// `tags_extra: 1` leaves `_extra: 1`, which the colon test in is_key_line then turns down.
std::optional<std::string_view> after_key(std::string_view rest, std::string_view key) {
    for (char quote : {'"', '\''}) {
        if (rest.size() >= key.size() + 2 && rest[0] == quote && rest.substr(1, key.size()) == key &&
            rest[key.size() + 1] == quote)
            return rest.substr(key.size() + 2);
    }
    if (rest.starts_with(key)) return rest.substr(key.size());
    return std::nullopt;
}

bool is_key_line(std::string_view line, std::string_view key) {
    std::string_view rest = text::trim_leading_white_space(line);
    while (rest.starts_with("- ")) rest.remove_prefix(2);
    rest = text::trim_leading_white_space(rest);
    auto tail = after_key(rest, key);
    return tail && text::trim_leading_white_space(*tail).starts_with(':');
}

}  // namespace

std::optional<std::uint64_t> find_key_line(std::string_view text, std::string_view key) {
    std::uint64_t number = 1;
    for (std::size_t start = 0; start <= text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (is_key_line(line, key)) return number;
        if (end == text.size()) break;
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace kiv
