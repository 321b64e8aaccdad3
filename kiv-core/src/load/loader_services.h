#pragma once
// The steps of a project load that the readers of reports, sources, Sets, schedules, plugins and
// templates carry out, each called once in the order of the load. Every step records its
// findings in the context and may fill the project; none of them stops the load.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/load/load_context.h"
#include "kiv-core/src/preflight/findings.h"

namespace kiv {

struct Definition;

// The static scans of template text and the variable checks that the load runs; by default the
// template side's own, and tests may give others.
class TemplateScans {
  public:
    virtual ~TemplateScans() = default;

    virtual std::optional<SyntaxProblem> check_template_syntax(std::string_view name,
                                                               std::string_view text) const;
    // `ref('name')` calls with one quoted literal, in text order.
    virtual std::vector<NameAtLine> find_ref_targets(std::string_view text) const;
    // Attributes read from `object` (object.x or object['x']) inside template tags, in text order.
    virtual std::vector<NameAtLine> find_attribute_refs(std::string_view text, std::string_view object) const;
    virtual std::vector<std::string> check_variable_declaration(const Definition& definition,
                                                                std::string_view name) const;
    virtual std::optional<std::string> check_variable_value(const Definition& definition,
                                                            std::string_view name,
                                                            const nlohmann::ordered_json& value) const;
};

class LoaderServices {
  public:
    explicit LoaderServices(const TemplateScans& scans = default_template_scans()) : scans_(&scans) {}
    virtual ~LoaderServices() = default;

    const TemplateScans& scans() const { return *scans_; }
    static const TemplateScans& default_template_scans();

    // dependencies.yml or packages.yml, and the installed macro packages.
    virtual void read_dependencies(LoadContext&) const;
    // Package names against the project's own names, and the `dispatch` targets.
    virtual void check_package_names(LoadContext&) const;
    // Sources in dbt's format.
    virtual void read_sources(LoadContext&) const;
    // Sets files.
    virtual void read_sets(LoadContext&) const;
    // `.sql` names, lookups and the `ref()` graph.
    virtual void index_sql_files(LoadContext&) const;
    // Report fragments merged, their queries read, and each report compiled.
    virtual void compile_reports(LoadContext&) const;
    // `.sql` files that no report lists, as reports; then the reports sorted by name.
    virtual void add_unmanaged_reports(LoadContext&) const;
    // Macros, `var()`, `env_var()`, `ref()` chains and removed names in project files.
    virtual void check_template_references(LoadContext&) const;
    // The connection plan of every Binding.
    virtual void plan_connections(LoadContext&) const;
    // Plugin declarations and the plugins that profiles and outputs use.
    virtual void check_plugins(LoadContext&) const;
    // Timings and schedules.
    virtual void read_schedules(LoadContext&) const;
    // Workbook template files.
    virtual void check_template_files(LoadContext&) const;

  private:
    const TemplateScans* scans_;
};

// The services of the built system.
const LoaderServices& built_loader_services();

}  // namespace kiv
