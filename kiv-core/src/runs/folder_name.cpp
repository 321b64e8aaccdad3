/*
 * Turns a problem found in a name into an error that quotes the name.
 */
#include "kiv-core/src/runs/folder_name.h"

#include <fmt/format.h>

#include "lib/os/file_name.h"

namespace kiv {

base::Result<void> check_folder_name(std::string_view what, std::string_view name) {
    auto problem = os::file_name_problem(name);
    if (!problem) return {};
    std::string shown;
    for (char c : name) {
        // A NUL is shown as a backslash and a zero, so the message carries none.
        if (c == '\0')
            shown += "\\0";
        else
            shown += c;
    }
    return base::fail(fmt::format("{} `{}` can't name a folder: it {}", what, shown, *problem));
}

}  // namespace kiv
