/*
 * Turns paths into display text; relative_slash_path first cuts off the base and then shares
 * slash_path's conversion.
 */
#include "kiv-core/src/target/slash_path.h"

#include <algorithm>

#include "kiv-core/src/target/target_paths.h"
#include "lib/text/utf8.h"

namespace kiv {

std::string slash_path(const std::filesystem::path& path) {
    std::string text = path.string();
    if (!text::is_valid_utf8(text)) text = text::to_utf8_lossy(text);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

std::string relative_slash_path(const std::filesystem::path& base, const std::filesystem::path& path) {
    auto inside = written_path_inside(base, path);
    // Empty means that `path` is the base itself, which is shown whole rather than as nothing.
    if (inside && !inside->empty()) return slash_path(*inside);
    return slash_path(path);
}

}  // namespace kiv
