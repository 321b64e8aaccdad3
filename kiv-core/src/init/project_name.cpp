/*
 * Makes a project name from the text of a path, without asking the file system: it finds the last
 * usable component, then maps it one character at a time. `/home/My Data-1/./` gives `my_data_1`.
 */
#include "kiv-core/src/init/project_name.h"

#include <string_view>

#include "lib/text/ascii.h"
#include "lib/text/utf8.h"

namespace kiv {

namespace {

constexpr std::string_view default_project_name = "my_reports";

// Walks from the end and returns a view into `path`, empty when there is nothing but separators
// and `.`. A `..` is returned as it is, and the caller turns it into the default.
std::string_view last_component(std::string_view path) {
    std::string_view last;
    while (!path.empty()) {
        const std::size_t slash = path.rfind('/');
        const std::string_view component = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
        if (component.empty() || component == ".") continue;
        last = component;
        break;
    }
    return last;
}

}  // namespace

std::string project_name_from_dir(const std::filesystem::path& folder) {
    const std::string_view last = last_component(folder.native());
    if (last.empty() || last == "..") return std::string(default_project_name);
    std::string name;
    for (char32_t c : text::decode_utf8(last)) {
        // A character outside ASCII becomes NUL, which is neither letter nor digit, so it falls
        // through to `_`.
        const char ascii = c < 0x80 ? static_cast<char>(c) : '\0';
        if (text::is_ascii_letter(ascii))
            name.push_back(text::ascii_lower(ascii));
        else if (text::is_ascii_digit(ascii))
            name.push_back(ascii);
        else
            name.push_back('_');
    }
    return name;
}

}  // namespace kiv
