#include "kiv-core/src/render/project_renderer_options.h"

namespace kiv {

RendererOptions project_renderer_options(const Project& project, std::shared_ptr<const MacroSetup> macros) {
    RendererOptions options;
    options.project_name = project.name;
    options.project_dir = project.project_folder;
    options.macro_files = project.macro_files;
    options.macros = std::move(macros);
    options.dispatch_orders = project.dispatch;
    options.run_query_max_rows = project.run_query_max_rows;
    return options;
}

}  // namespace kiv
