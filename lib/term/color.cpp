/*
 * Works through the conditions in order of precedence, the first that applies deciding, with the
 * environment and terminal looked up separately.
 */
#include "lib/term/color.h"

#include <cstdlib>

#include "lib/os/system.h"

namespace term {

bool decide_color(ColorChoice choice, bool json, std::optional<std::string_view> no_color,
                  bool stdout_is_terminal) {
    // Tested first, so even `always` can't put escape sequences into JSON.
    if (json) return false;
    if (choice == ColorChoice::always) return true;
    if (choice == ColorChoice::never) return false;
    if (no_color && !no_color->empty()) return false;
    return stdout_is_terminal;
}

bool decide_color_for_process(ColorChoice choice, bool json) {
    std::optional<std::string_view> no_color;
    if (const char* value = std::getenv("NO_COLOR")) no_color = value;
    return decide_color(choice, json, no_color, os::is_terminal(1));
}

}  // namespace term
