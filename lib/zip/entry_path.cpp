/*
 * Turns the raw name of a zip entry into a relative path that stays inside the folder it is
 * unpacked to. The name is cut at both kinds of slash and its components are replayed on a stack,
 * where `..` pops the component before it. What is left is joined with "/" alone, which is why
 * `last_component` looks for no other separator. `names_folder` needs the raw name, since
 * simplifying drops the trailing separator.
 */
#include "lib/zip/entry_path.h"

#include <vector>

namespace zip {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// A drive prefix such as `C:`, alone or before the rest of a component (`C:name`).
bool starts_with_drive(std::string_view text) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    return text.size() >= 2 && letter(text[0]) && text[1] == ':';
}

std::vector<std::string_view> split_components(std::string_view name) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    // `at` runs one past the last character so that the end closes the final component: "a//b/"
    // gives "a", "", "b", "".
    for (std::size_t at = 0; at <= name.size(); ++at) {
        if (at < name.size() && !is_separator(name[at])) continue;
        components.push_back(name.substr(start, at - start));
        start = at + 1;
    }
    return components;
}

}  // namespace

std::optional<std::string> safe_entry_path(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    // Only one drive is dropped: "C:/win" goes on as "/win", whose empty first component is
    // skipped below, while "C:D:x" leaves "D:x" and is refused.
    if (starts_with_drive(name)) name.remove_prefix(2);
    std::vector<std::string_view> kept;
    for (std::string_view component : split_components(name)) {
        if (component.empty() || component == ".") continue;
        if (starts_with_drive(component)) return std::nullopt;
        if (component == "..") {
            // Checked at each step, not on the end result: "a/../../kiv" empties the stack and
            // then climbs once more.
            if (kept.empty()) return std::nullopt;
            kept.pop_back();
            continue;
        }
        kept.push_back(component);
    }
    if (kept.empty()) return std::nullopt;
    std::string path;
    for (std::string_view component : kept) {
        if (!path.empty()) path += '/';
        path += component;
    }
    return path;
}

bool names_folder(std::string_view name) { return !name.empty() && is_separator(name.back()); }

std::string_view last_component(std::string_view safe_path) {
    const std::size_t slash = safe_path.rfind('/');
    return slash == std::string_view::npos ? safe_path : safe_path.substr(slash + 1);
}

}  // namespace zip
