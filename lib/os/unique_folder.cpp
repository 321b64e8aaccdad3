/*
 * Makes the folder with mkdtemp, which picks the name and creates it in one step.
 */
#include "lib/os/unique_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <string>

namespace os {

std::expected<std::filesystem::path, IoError> make_unique_folder(const std::filesystem::path& parent,
                                                                 std::string_view prefix) {
    // mkdtemp overwrites the six X's in place, so afterwards this string holds the real path.
    std::string pattern = (parent / prefix).string() + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::error_code code(errno, std::generic_category());
        return std::unexpected(IoError{code, code.message()});
    }
    return std::filesystem::path(pattern);
}

}  // namespace os
