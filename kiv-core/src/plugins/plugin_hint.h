#pragma once
// Advice from the plugin registry for findings about plugins that no declared package provides.

namespace kiv {

class Diagnostics;
struct Index;

// Replaces the hint after " — " in each finding that names a plugin with what the registry's
// index says: the package to declare, the kind the name has there, or that it knows no such
// plugin. The index is read only when some finding names a plugin; without it nothing changes.
void format_plugin_hint(Diagnostics& diagnostics);

// The same with an index at hand.
void apply_plugin_hints(Diagnostics& diagnostics, const Index& index);

}  // namespace kiv
