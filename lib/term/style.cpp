/*
 * Joins escape sequences and text, so `styled("x", {bold, green})` gives
 * "\033[1m\033[32mx\033[0m".
 */
#include "lib/term/style.h"

namespace term {

std::string sgr(int code) { return "\033[" + std::to_string(code) + "m"; }

std::string styled(std::string_view text, std::initializer_list<int> codes) {
    std::string out;
    for (int code : codes) out += sgr(code);
    out.append(text);
    out.append(reset);
    return out;
}

}  // namespace term
