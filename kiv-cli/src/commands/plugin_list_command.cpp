#include "kiv-cli/src/commands/plugin_list_command.h"

namespace kiv {

CommandResult plugin_list_command(const CommandCall& call) { return not_built(call); }

}  // namespace kiv
