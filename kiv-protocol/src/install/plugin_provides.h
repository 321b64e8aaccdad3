#pragma once
// What an installed executable provides: read from a single-plugin executable's name, or asked of
// a package executable through its hello and cached per path and modification time.

#include <filesystem>
#include <vector>

#include "kiv-protocol/src/wire/identity.h"
#include "lib/base/result.h"

namespace kiv {

// Refuses with "can't ask {executable} what it provides: {plugin error}". Safe on several threads.
base::Result<std::vector<PluginId>> ask_plugin_provides(const std::filesystem::path& executable);

}  // namespace kiv
