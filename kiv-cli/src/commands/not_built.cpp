/*
 * Prints that the called command isn't built yet and ends it with exit code 1.
 */
#include <fmt/format.h>

#include "kiv-cli/src/commands/command.h"
#include "kiv-cli/src/output/printing.h"

namespace kiv {

int not_built(const CommandCall& call) {
    print_error(call.console, fmt::format("`kiv {}` isn't built yet in this version of kiv", call.words));
    return 1;
}

}  // namespace kiv
