#pragma once
// The plugin packages a project declares under `plugins:` in any of its files, combined into one
// dependency per package, and the plugins the project uses: the types of the profiles it names
// and the formats of its outputs.

namespace kiv {

struct LoadContext;

// Fills the project's plugin dependencies, plugin uses and the conflict flag.
void read_plugin_declarations(LoadContext& context);

}  // namespace kiv
