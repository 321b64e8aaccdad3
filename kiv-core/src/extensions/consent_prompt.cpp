/*
 * Asks a yes-or-no question on a terminal and takes everything but a clear yes as a refusal.
 */
#include "kiv-core/src/extensions/consent_prompt.h"

#include <string>

#include "lib/os/system.h"
#include "lib/term/read_line.h"
#include "lib/term/write.h"
#include "lib/text/ascii.h"
#include "lib/text/white_space.h"

namespace kiv {

Consent ask_consent(std::string_view question, const ConsentTerminal& terminal) {
    if (!os::is_terminal(terminal.input_fd) || !os::is_terminal(terminal.error_fd)) return Consent::not_asked;
    const std::string prompt = std::string(question) + " [y/N] ";
    term::write_all(terminal.error_fd, prompt);
    auto line = term::read_line(terminal.input_fd);
    // `line` is tested twice, for a failed read and for no line at all; both give the empty
    // answer, which declines.
    const std::string answer = line && *line ? text::ascii_lower(text::trim_white_space(**line)) : "";
    return answer == "y" || answer == "yes" ? Consent::given : Consent::declined;
}

}  // namespace kiv
