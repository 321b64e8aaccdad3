/*
 * Finds the line of a key by its spelling, without parsing the document. Each line loses its
 * leading white space and list dashes, and must then hold the key, bare or in quotes, followed by
 * a colon. The first such line is the answer, whatever its nesting.
 */
#include "kiv-core/src/project/key_line.h"

#include "kiv-protocol/src/unicode_text.h"

namespace kiv {
namespace {

// The text after its leading Unicode white space.
std::string_view skip_white_space(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        // Decode one character at a time so that a long line is not decoded whole.
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        // The lead byte gives the length of the UTF-8 sequence: 0x20 one byte, 0xC2 two, 0xE2
        // three, 0xF0 four. A sequence cut short by the end of the text ends the skipping.
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (at + length > text.size()) break;
        std::u32string decoded = decode_utf8(text.substr(at, length));
        if (decoded.size() != 1 || !is_unicode_white_space(decoded[0])) break;
        at += length;
    }
    return text.substr(at);
}

std::optional<std::string_view> after_key(std::string_view rest, std::string_view key) {
    for (char quote : {'"', '\''}) {
        if (rest.size() >= key.size() + 2 && rest[0] == quote && rest.substr(1, key.size()) == key &&
            rest[key.size() + 1] == quote)
            return rest.substr(key.size() + 2);
    }
    // A prefix is enough here: for the key name, the line names: leaves s:, which is_key_line then
    // turns down because no colon comes first.
    if (rest.starts_with(key)) return rest.substr(key.size());
    return std::nullopt;
}

bool is_key_line(std::string_view line, std::string_view key) {
    std::string_view rest = skip_white_space(line);
    while (rest.starts_with("- ")) rest.remove_prefix(2);
    rest = skip_white_space(rest);
    auto tail = after_key(rest, key);
    return tail && skip_white_space(*tail).starts_with(':');
}

}  // namespace

std::optional<std::uint64_t> find_key_line(std::string_view text, std::string_view key) {
    std::uint64_t number = 1;
    // The bound includes the text's size, so an empty text or an empty last line is still looked
    // at once before the break below.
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
