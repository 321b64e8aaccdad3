#pragma once
// The loaded project: everything the commands, the run engine and the history read of a project
// folder. Built once per command by the load and only read afterwards.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/project_file.h"
#include "kiv-core/src/dates/instant.h"
#include "kiv-core/src/lookups/lookup.h"
#include "kiv-core/src/packages/plugin_declarations.h"
#include "kiv-core/src/packages/resolve.h"
#include "kiv-core/src/project/plugin_uses.h"
#include "kiv-core/src/project/profiles.h"
#include "kiv-core/src/project/render_request.h"
#include "kiv-core/src/project/report.h"
#include "kiv-core/src/project/run_target.h"
#include "kiv-core/src/project/schedule.h"
#include "kiv-core/src/project/set_decl.h"
#include "kiv-core/src/project/setting.h"
#include "kiv-core/src/project/source.h"
#include "kiv-core/src/target/target_folder.h"
#include "kiv-core/src/target/target_paths.h"

namespace kiv {

class FileTexts;
class LookupTables;
class PluginFolderScan;

struct ProjectRunFlags {
    std::uint64_t keep_runs = 1;
    std::optional<std::chrono::nanoseconds> run_timeout;
};

// Where a macro namespace's macros are searched, in order.
struct DispatchOrder {
    std::string macro_namespace;
    std::vector<std::string> search_order;
};

struct Project {
    std::filesystem::path project_folder;  // as the caller named it
    // The project folder made canonical once by the load, for every path the command resolves
    // below it; empty for a project that was put together otherwise (see project_folder_of).
    std::filesystem::path real_project_folder;
    std::filesystem::path project_file = project_file_name;
    ResolvedTarget target_folder;

    // kiv_project.yml
    std::string name;
    nlohmann::ordered_json meta = nlohmann::ordered_json::object();
    nlohmann::ordered_json vars = nlohmann::ordered_json::object();
    std::optional<std::string> default_profile;
    std::optional<std::uint64_t> default_profile_line;
    std::optional<std::string> default_set;
    std::optional<std::string> timezone;
    std::optional<std::string> locale;
    std::uint64_t run_query_max_rows = 10000;
    std::uint64_t lookup_inline_max_rows = 200;
    bool mask_secrets = true;
    WeekStart week_start = WeekStart::monday;
    WeekNumbering week_numbering = WeekNumbering::iso;
    ProjectRunFlags flags;
    std::vector<DispatchOrder> dispatch;  // namespaces in file order, each once
    // Format name to its options, in file order.
    nlohmann::ordered_json format_options = nlohmann::ordered_json::object();
    RunTarget target;

    Profiles profiles;
    std::vector<Setting> settings;
    std::vector<MacroPackage> packages;  // the installed macro packages, in declared order

    // The walk: project-relative paths with "/" separators.
    std::vector<std::string> macro_files;
    std::vector<std::vector<std::string>> report_folders;
    std::vector<std::string> project_files;

    // A `.sql` name to the report `.sql` files of that name, in walk order; a name with several
    // files has been reported and keeps them all.
    std::map<std::string, std::vector<std::string>> sql_files;
    // The file `ref()` reaches for each of those names (the first), made once by the load for every
    // template environment.
    std::shared_ptr<const std::map<std::string, std::string>> sql_file_index;
    std::map<std::string, Lookup> lookups;
    // Their tables as the load read them to check them, for every template environment of the
    // command to share; none for a project that was put together otherwise.
    std::shared_ptr<LookupTables> lookup_tables;
    std::map<std::string, Source> sources;  // declared in dbt's format, by name
    std::map<std::string, SetDecl> sets;    // declared in Sets files
    std::vector<Report> reports;            // managed and unmanaged, by name

    std::vector<PluginDependency> plugin_dependencies;  // by package name
    std::vector<PluginUse> plugin_uses;                 // profile types, then output formats
    bool plugin_declarations_conflict = false;
    std::map<std::string, NamedTiming> timings;
    std::vector<Schedule> schedules;  // in walk order, then list order

    // The run values with which the load decided the Bindings' connections (each plan keeps the
    // run context its renders saw).
    RenderRequest load_run_context;
    // By report name: the queries that failed to render while connections were decided.
    std::map<std::string, Diagnostics> render_findings;
    // The project's files as the load read them, for the run's templates to read again from memory;
    // none for a project that was put together otherwise.
    std::shared_ptr<FileTexts> file_texts;
    // The plugin folder as the command scans it, shared by its plugin steps and its run; none for
    // a project that was put together otherwise, whose every lookup scans the folder anew.
    std::shared_ptr<PluginFolderScan> plugin_folder;
};

// The project folder with its real path when the load worked it out; otherwise paths below it are
// made canonical whole, each time.
inline ResolvedFolder project_folder_of(const Project& project) {
    return ResolvedFolder{project.project_folder, project.real_project_folder};
}

}  // namespace kiv
