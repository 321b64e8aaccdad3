/*
 * Tests a name against one rule after another and reports the first it breaks, so `../x` is said
 * to hold `/`.
 */
#include "lib/os/file_name.h"

namespace os {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::optional<std::string_view> file_name_problem(std::string_view name) {
    if (name.empty()) return "is empty";
    if (name == ".") return "is `.`";
    if (name == "..") return "is `..`";
    if (name.find('/') != std::string_view::npos) return "holds `/`";
    if (name.find('\\') != std::string_view::npos) return "holds `\\`";
    if (name.find('\0') != std::string_view::npos) return "holds a NUL byte";
    // `c:x` is refused, while `ab:x` and `1:x` pass.
    if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return "starts with a drive prefix";
    return std::nullopt;
}

}  // namespace os
