#pragma once
// The load's target folder, settled before the walk so that the walk never reads the program's
// own output.

namespace kiv {

struct LoadContext;

// Resolves the target folder into the context; false (after the finding) when it is unusable.
bool resolve_target_folder(LoadContext& context);

}  // namespace kiv
