#include "kiv-core/src/packages/package_name.h"

namespace kiv {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_package_name(std::string_view name) {
    if (name.empty() || is_ascii_digit(name[0])) return false;
    for (char c : name) {
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_') return false;
    }
    return true;
}

}  // namespace kiv
