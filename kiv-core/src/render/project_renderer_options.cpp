/*
 * Copies a project's render settings into one RendererOptions, along with the macro set-up that
 * the caller hands in.
 */
#include "kiv-core/src/render/project_renderer_options.h"

#include "kiv-core/src/project/sql_file_index.h"

namespace kiv {

RendererOptions project_renderer_options(const Project& project, std::shared_ptr<const MacroSetup> macros) {
    RendererOptions options;
    options.project_name = project.name;
    options.project_dir = project.project_folder;
    options.macro_files = project.macro_files;
    options.macros = std::move(macros);
    options.dispatch_orders = project.dispatch;
    options.run_query_max_rows = project.run_query_max_rows;
    options.packages = project.packages;
    options.lookup_tables = project.lookup_tables;
    // The project's own lookups are passed on only when it has no lookup tables; otherwise
    // `options.lookups` keeps its default.
    if (!options.lookup_tables) options.lookups = project.lookups;
    options.lookup_inline_max_rows = project.lookup_inline_max_rows;
    options.sql_files = sql_file_index(project);
    return options;
}

}  // namespace kiv
