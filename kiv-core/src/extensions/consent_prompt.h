#pragma once
// The consent question before an extension is installed: asked on the terminal alone, written
// straight to standard error and answered by one line of standard input.

#include <cstdint>
#include <string_view>

namespace kiv {

enum class Consent : std::uint8_t { given, declined, not_asked };

// The descriptors the question goes through; the process's own unless a test gives others.
struct ConsentTerminal {
    int input_fd = 0;
    int error_fd = 2;
};

// Without a terminal on both descriptors nobody is asked: not_asked, nothing written. Otherwise
// "{question} [y/N] " is written and one line read; "y" or "yes" (trimmed, in any letter case)
// gives consent, anything else, the empty line and the end of input included, declines. A failed
// write or read is not reported: the answer is what was read before it.
Consent ask_consent(std::string_view question, const ConsentTerminal& terminal);

}  // namespace kiv
