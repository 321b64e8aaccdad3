/*
 * Checks a name byte by byte: `my_pkg2` passes, while `2pkg`, `my-pkg` and `../pkg` fail.
 */
#include "kiv-core/src/packages/package_name.h"

#include "lib/text/ascii.h"

namespace kiv {

namespace {}  // namespace

bool is_package_name(std::string_view name) {
    // The empty test has to come first, as name[0] needs a character.
    if (name.empty() || text::is_ascii_digit(name[0])) return false;
    for (char c : name) {
        if (!text::is_ascii_letter(c) && !text::is_ascii_digit(c) && c != '_') return false;
    }
    return true;
}

}  // namespace kiv
