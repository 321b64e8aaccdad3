#include "kiv-core/src/engine/slash_path.h"

#include <algorithm>

#include "kiv-protocol/src/wire/unicode_text.h"

namespace kiv {

std::string slash_path(const std::filesystem::path& path) {
    std::string text = path.string();
    if (!is_valid_utf8(text)) text = encode_utf8(decode_utf8(text));
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

}  // namespace kiv
