/*
 * Tries KIV_HOST_NAME, then COMPUTERNAME, then the system's own name, and passes over a variable
 * that is unset or isn't valid UTF-8 as if it weren't there.
 */
#include "kiv-core/src/runs/host_name.h"

#include "lib/os/system.h"
#include "lib/text/utf8.h"
#include "lib/text/white_space.h"

namespace kiv {

std::string run_host_name() {
    if (auto chosen = os::environment_variable("KIV_HOST_NAME"); chosen && text::is_valid_utf8(*chosen)) {
        std::string trimmed = std::string(text::trim_white_space(*chosen));
        if (!trimmed.empty()) return trimmed;
    }
    if (auto computer = os::environment_variable("COMPUTERNAME"); computer && text::is_valid_utf8(*computer))
        return *computer;
    return os::machine_name().value_or("unknown");
}

}  // namespace kiv
