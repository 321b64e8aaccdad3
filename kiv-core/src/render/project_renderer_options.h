#pragma once

#include <memory>

#include "kiv-core/src/render/renderer_options.h"

namespace kiv {

// The options that every environment of a project takes from the project: its name and folder, the
// macro files with their set-up as read once, the packages, the dispatch orders, run_query()'s row
// limit, the lookups with their inline limit and the `.sql` files that ref() reaches. The
// Binding's context, variables and connections are the caller's to add.
RendererOptions project_renderer_options(const Project& project, std::shared_ptr<const MacroSetup> macros);

}  // namespace kiv
