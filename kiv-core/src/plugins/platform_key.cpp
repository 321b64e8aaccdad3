/*
 * Settles the key at compile time; a build that isn't for Windows gets the Linux key.
 */
#include "kiv-core/src/plugins/platform_key.h"

namespace kiv {

#if !defined(__x86_64__) && !defined(_M_X64)
#error "platform_key knows only x86-64 processors"
#endif

std::string_view platform_key() {
#ifdef _WIN32
    return "windows-x86_64";
#else
    return "linux-x86_64";
#endif
}

}  // namespace kiv
