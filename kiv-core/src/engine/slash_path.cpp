/*
 * Gives a path as valid UTF-8 text with forward slashes only; in UTF-8 a bytewise replacement of
 * backslashes can't split a character.
 */
#include "kiv-core/src/engine/slash_path.h"

#include <algorithm>

#include "lib/text/utf8.h"

namespace kiv {

std::string slash_path(const std::filesystem::path& path) {
    std::string text = path.string();
    if (!text::is_valid_utf8(text)) text = text::to_utf8_lossy(text);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

}  // namespace kiv
