#pragma once
// `kiv plugin list`: the installed plugins, each with its version and protocol version.

#include "kiv-cli/src/commands/command.h"

namespace kiv {

CommandResult plugin_list_command(const CommandCall& call);

}  // namespace kiv
