#pragma once
// The platform that this program is built for, as registry artifacts, the checksums of kiv.lock
// and release asset names key it.

#include <string_view>

namespace kiv {

// The operating system's word, "-", the processor's word: `linux-x86_64` here.
std::string_view platform_key();

}  // namespace kiv
