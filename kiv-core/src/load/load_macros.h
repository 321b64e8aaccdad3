#pragma once
// The project's macro files as the load reads them: once, for every template environment that
// the load builds (the connection plans and the schedule checks).

#include <memory>

namespace kiv {

struct LoadContext;
struct MacroSetup;

// Read at the first call; the later calls of the same load share it.
std::shared_ptr<const MacroSetup> load_macros(LoadContext& context);

}  // namespace kiv
