#pragma once
// The dialogue of `kiv init`: a source plugin picked from the registry, installed and asked for
// its connection fields, the connection profile saved, destination profiles the same way, and a
// starter project offered. Questions and notes go to the prompt streams; the outcome lines go to
// the notices, which the command prints as status lines.

#include <filesystem>
#include <functional>
#include <string_view>

#include "kiv-core/src/init/plugin_setup.h"
#include "kiv-core/src/plugins/plugin_index.h"
#include "lib/base/result.h"
#include "lib/term/prompt.h"

namespace kiv {

struct InitNotices {
    std::function<void(std::string_view)> saved;    // "profile `{}` to {}"
    std::function<void(std::string_view)> created;  // "{dir} ({n} files)"
    std::function<void(std::string_view)> next;     // what to do next
};

// Stops at the first failure; what was installed or saved before it stays.
base::Result<void> run_init_dialogue(const term::PromptStreams& streams, const Index& index,
                                     const std::filesystem::path& profiles_file,
                                     const PluginInstaller& installer, const InitNotices& notices);

}  // namespace kiv
