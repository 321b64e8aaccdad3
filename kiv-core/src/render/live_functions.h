#pragma once
// The template functions that read sources, lookups and other SQL files or run live queries:
// source, lookup, run_query, columns and ref. Registered at their place in the Renderer; until
// sources, lookups and the render session exist, each one refuses with a fixed text.

#include <string_view>

#include "lib/jinja/object.h"

namespace kiv {

// "`{}()` isn't available in this version of kiv"
jinja::Function unavailable_function(std::string_view name);

}  // namespace kiv
