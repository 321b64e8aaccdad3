#pragma once
// The steps of a project load that the readers of reports, sources, Sets, schedules, plugins and
// templates carry out, each called once in the order of the load. Every step records its
// findings in the context and may fill the project; none of them stops the load.

#include "kiv-core/src/project/load_context.h"

namespace kiv {

class LoaderServices {
  public:
    virtual ~LoaderServices() = default;

    // dependencies.yml or packages.yml, and the installed macro packages.
    virtual void read_dependencies(LoadContext&) const {}
    // Package names against the project's own names, and the `dispatch` targets.
    virtual void check_package_names(LoadContext&) const {}
    // Sources in dbt's format.
    virtual void read_sources(LoadContext&) const {}
    // Sets files.
    virtual void read_sets(LoadContext&) const {}
    // `.sql` names, lookups and the `ref()` graph.
    virtual void index_sql_files(LoadContext&) const {}
    // Report fragments merged, their queries read, and each report compiled.
    virtual void compile_reports(LoadContext&) const {}
    // `.sql` files that no report lists, as reports; then the reports sorted by name.
    virtual void add_unmanaged_reports(LoadContext&) const {}
    // Macros, `var()`, `env_var()`, `ref()` chains and removed names in project files.
    virtual void check_template_references(LoadContext&) const {}
    // The connection plan of every Binding.
    virtual void plan_connections(LoadContext&) const {}
    // Plugin declarations and the plugins that profiles and outputs use.
    virtual void check_plugins(LoadContext&) const {}
    // Timings and schedules.
    virtual void read_schedules(LoadContext&) const {}
    // Workbook template files.
    virtual void check_template_files(LoadContext&) const {}
};

// The services of the built system.
const LoaderServices& built_loader_services();

}  // namespace kiv
